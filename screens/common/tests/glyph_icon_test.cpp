// The glyph icon against the Text it stands for: its size, its pixels (plain and outlined),
// its round face and ring, and its shared pictures; and the glyph button's pointer and keys;
// on the offscreen platform.

#include "screens/common/glyph_icon.hpp"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "screens/common/glyph_button.hpp"
#include "screens/common/tests/support/picture_scene.hpp"

Q_IMPORT_QML_PLUGIN(Quorvane_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_CommonPlugin)

namespace qv::screens {
namespace {

using testing::differing;
using testing::inkBox;
using testing::inked;
using testing::kBackdrop;
using testing::makePictureScene;
using testing::part;
using testing::PictureScene;

// Each pair: a Text of a glyph centred in a 48 box beside the icon of it filling one.
const char* kScene = R"(
import QtQuick
import Quorvane.Screens.Common
import Quorvane.Theme
Window {
    width: 240; height: 120; visible: true; color: "white"
    Item {
        objectName: "textBox"; x: 10; y: 10; width: 48; height: 48
        Text {
            objectName: "text"; anchors.centerIn: parent
            text: Icons.folder; font.family: Icons.fontFamily; font.pixelSize: 24
            color: "#3050a0"
        }
    }
    GlyphIcon {
        objectName: "icon"; x: 70; y: 10; width: 48; height: 48
        glyph: Icons.folder; family: Icons.fontFamily; pixelSize: 24; color: "#3050a0"
    }
    Item {
        objectName: "outlinedTextBox"; x: 130; y: 10; width: 24; height: 24
        Text {
            anchors.centerIn: parent
            text: Icons.error; font.family: Icons.fontFamily; font.pixelSize: 18
            color: "#c00000"; style: Text.Outline; styleColor: "#202020"
        }
    }
    GlyphIcon {
        objectName: "outlined"; x: 170; y: 10; width: 24; height: 24
        glyph: Icons.error; family: Icons.fontFamily; pixelSize: 18
        color: "#c00000"; outlineColor: "#202020"
    }
    GlyphIcon {
        objectName: "faced"; x: 10; y: 64; width: 48; height: 48
        glyph: Icons.folder; family: Icons.fontFamily; pixelSize: 24; color: "#3050a0"
        faceColor: "#80ff0000"; ringColor: "#0000ff"; ringWidth: 2
    }
    GlyphIcon {
        objectName: "blank"; x: 70; y: 64; width: 48; height: 48
        glyph: ""; family: Icons.fontFamily; pixelSize: 24
    }
})";

std::unique_ptr<PictureScene> makeScene() { return makePictureScene(kScene); }

TEST(GlyphIcon, SizesAndDrawsTheGlyphAsItsTextDoes) {
  auto scene = makeScene();
  ASSERT_TRUE(scene->window);
  QQuickItem* text = scene->item("text");
  auto* icon = qobject_cast<GlyphIcon*>(scene->item("icon"));
  ASSERT_TRUE(text && icon);
  EXPECT_EQ(icon->implicitWidth(), text->implicitWidth());
  EXPECT_EQ(icon->implicitHeight(), text->implicitHeight());

  const qreal r = scene->window->effectiveDevicePixelRatio();
  const QImage shot = scene->window->grabWindow();
  const QImage expected = part(shot, scene->item("textBox"), r);
  const QImage drawn = part(shot, scene->item("icon"), r);
  ASSERT_EQ(drawn.size(), expected.size());
  EXPECT_GT(inked(expected), 20);
  EXPECT_EQ(differing(drawn, expected, drawn.rect(), 8), 0);

  // Outlined, the glyph's body is the Text's and the outline goes one pixel around it. (The
  // software renderer crops a Text's own outline to its glyphs' box, so that is not compared.)
  const QImage outlinedText = part(shot, scene->item("outlinedTextBox"), r);
  const QImage outlined = part(shot, scene->item("outlined"), r);
  ASSERT_EQ(outlined.size(), outlinedText.size());
  const QRect glyphBox = inkBox(outlinedText);
  EXPECT_EQ(inkBox(outlined), glyphBox.adjusted(-1, -1, 1, 1));
  int body = 0;
  int off = 0;
  int dark = 0;
  for (int y = 0; y < outlined.height(); ++y) {
    for (int x = 0; x < outlined.width(); ++x) {
      dark += qRed(outlined.pixel(x, y)) < 0x40;
      if (outlinedText.pixel(x, y) != qRgb(0xc0, 0, 0)) continue;
      ++body;
      off += std::abs(qRed(outlined.pixel(x, y)) - 0xc0) > 8;
    }
  }
  EXPECT_GT(body, 50);
  EXPECT_EQ(off, 0);
  EXPECT_GT(dark, 10);
}

TEST(GlyphIcon, DrawsItsFaceAndRingAndNothingWithoutAGlyph) {
  auto scene = makeScene();
  ASSERT_TRUE(scene->window);
  auto* faced = qobject_cast<GlyphIcon*>(scene->item("faced"));
  auto* blank = qobject_cast<GlyphIcon*>(scene->item("blank"));
  ASSERT_TRUE(faced && blank);
  const qreal r = scene->window->effectiveDevicePixelRatio();
  const QImage shot = scene->window->grabWindow();
  const QImage face = part(shot, faced, r);
  const auto at = [&](int x, int y) {
    return face.pixel(static_cast<int>(x * r), static_cast<int>(y * r));
  };
  EXPECT_EQ(at(0, 0), kBackdrop);    // outside the circle
  EXPECT_EQ(at(47, 47), kBackdrop);
  EXPECT_EQ(at(24, 1), qRgb(0, 0, 255));  // the ring inside the edge
  EXPECT_EQ(at(8, 24), qRgb(255, 127, 127));  // the half-clear face over white
  EXPECT_EQ(inked(part(shot, blank, r)), 0);
  EXPECT_EQ(blank->implicitWidth(), 0);
  EXPECT_TRUE(blank->picture(r).isNull());
}

TEST(GlyphIcon, SharesOnePicturePerLookAndRedrawsOnAChange) {
  auto scene = makeScene();
  ASSERT_TRUE(scene->window);
  auto* icon = qobject_cast<GlyphIcon*>(scene->item("icon"));
  ASSERT_TRUE(icon);
  GlyphIcon twin;
  twin.setSize(icon->size());
  twin.setGlyph(icon->glyph());
  twin.setFamily(icon->family());
  twin.setPixelSize(icon->pixelSize());
  twin.setColor(icon->color());
  const QImage first = icon->picture(1);
  EXPECT_EQ(twin.picture(1).cacheKey(), first.cacheKey());

  twin.setColor(Qt::red);
  EXPECT_NE(twin.picture(1), first);
  twin.setFaceColor(QColor(0, 0, 0, 20));
  EXPECT_NE(twin.picture(1), first);
  // Many other looks later, the first one draws the same again.
  for (int size = 8; size < 300; ++size) {
    twin.setPixelSize(size);
    twin.picture(1);
  }
  twin.setPixelSize(icon->pixelSize());
  twin.setColor(icon->color());
  twin.setFaceColor(Qt::transparent);
  EXPECT_EQ(twin.picture(1), first);
  EXPECT_EQ(twin.picture(2).size(), QSize(96, 96));
}

const char* kButtonScene = R"(
import QtQuick
import Quorvane.Screens.Common
Window {
    width: 200; height: 100; visible: true; color: "white"
    GlyphButton {
        objectName: "button"; x: 20; y: 20; width: 48; height: 48
        glyph: "x"; family: "Noto Sans"; pixelSize: 24
    }
})";

// A press and release on the button clicks it; a release elsewhere, a disabled button or a
// press taken over by a flickable do not. It says when it is hovered and held down, and the
// keyboard's Return, Enter and Space click it.
TEST(GlyphButton, ClicksOnAReleaseOverItOnlyAndKnowsHoverAndPress) {
  auto scene = makePictureScene(kButtonScene);
  ASSERT_TRUE(scene->window);
  auto* button = qobject_cast<GlyphButton*>(scene->item("button"));
  ASSERT_TRUE(button);
  QQuickWindow* window = scene->window.get();
  QSignalSpy clicks(button, &GlyphButton::clicked);
  const QPoint centre(44, 44);
  const QPoint outside(150, 80);

  QTest::mouseMove(window, centre);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->hovered(); }));
  QTest::mousePress(window, Qt::LeftButton, {}, centre);
  EXPECT_TRUE(button->pressed());
  QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
  EXPECT_FALSE(button->pressed());
  EXPECT_EQ(clicks.count(), 1);

  // Pulled off before the release: no click, and no press shown while off it.
  QTest::mousePress(window, Qt::LeftButton, {}, centre);
  QTest::mouseMove(window, outside);
  EXPECT_FALSE(button->pressed());
  QTest::mouseRelease(window, Qt::LeftButton, {}, outside);
  EXPECT_EQ(clicks.count(), 1);
  QTest::mouseMove(window, outside + QPoint(1, 1));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !button->hovered(); }));

  // The right button, a taken-over press and a disabled button do nothing.
  QTest::mouseClick(window, Qt::RightButton, {}, centre);
  QTest::mousePress(window, Qt::LeftButton, {}, centre);
  button->ungrabMouse();
  EXPECT_FALSE(button->pressed());
  QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
  button->setEnabled(false);
  QTest::mouseClick(window, Qt::LeftButton, {}, centre);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_FALSE(button->hovered());

  button->setEnabled(true);
  button->forceActiveFocus();
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(window, key);
  EXPECT_EQ(clicks.count(), 4);
  QTest::keyClick(window, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(clicks.count(), 4);
}

}  // namespace
}  // namespace qv::screens
