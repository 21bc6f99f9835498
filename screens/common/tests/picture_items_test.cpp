// The row's entry icon against the items it stands for (a folder's glyph or a file's badge,
// with a done or failed mark), and the gradient fill against the gradient shape it replaces,
// on the offscreen platform.

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "screens/common/entry_icon.hpp"
#include "screens/common/gradient_fill.hpp"
#include "screens/common/tests/support/picture_scene.hpp"

// Renders QML scenes in which a reference built from ordinary Quick items sits beside the single
// item that replaces it, then compares the two within one window grab. Each test builds its scene,
// grabs the window, cuts both areas out in device pixels and counts the pixels that differ. It
// then calls `picture()` directly to check what a grab can't show: null results, shared or kept
// pictures, and the alpha channel. The scenes import their modules by name, so the static plugins
// have to be linked in here.
Q_IMPORT_QML_PLUGIN(Quorvane_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_CommonPlugin)

namespace qv::screens {
namespace {

using testing::differing;
using testing::inked;
using testing::makePictureScene;
using testing::part;

// Each case twice: made of its parts (above) and as one entry icon (below).
const char* kIconScene = R"(
import QtQuick
import Quorvane.Screens.Common
import Quorvane.Theme
Window {
    id: window
    width: 400; height: 200; visible: true; color: "white"
    component Parts: Item {
        id: parts
        property bool folder
        property string extension
        property int mark // 0 none, 1 done, 2 failed
        width: 40; height: 40
        GlyphIcon {
            anchors.centerIn: parent
            visible: parts.folder
            glyph: visible ? Icons.folder : ""
            family: Icons.fontFamily; pixelSize: 40; color: Theme.primary
        }
        FileTypeBadge {
            anchors.fill: parent
            visible: !parts.folder
            extension: parts.extension; fileLabel: "File"
        }
        GlyphIcon {
            visible: parts.mark > 0
            x: parent.width - width + 5; y: parent.height - height + 5
            glyph: parts.mark === 2 ? Icons.error : parts.mark === 1 ? Icons.downloadDone : ""
            family: Icons.fontFamily; pixelSize: 18
            color: parts.mark === 2 ? Theme.error : Theme.primary
            outlineColor: Theme.surface
        }
    }
    component One: EntryIcon {
        property bool folder
        property int mark
        width: 40; height: 40
        family: Icons.fontFamily
        glyph: folder ? Icons.folder : ""
        fileLabel: "File"
        markGlyph: mark === 2 ? Icons.error : mark === 1 ? Icons.downloadDone : ""
        markFailed: mark === 2
    }
    Parts { objectName: "parts0"; x: 20; y: 20; folder: true }
    One { objectName: "icon0"; x: 20; y: 100; folder: true }
    Parts { objectName: "parts1"; x: 100; y: 20; extension: "pdf"; mark: 1 }
    One { objectName: "icon1"; x: 100; y: 100; extension: "pdf"; mark: 1 }
    Parts { objectName: "parts2"; x: 180; y: 20; mark: 2 }
    One { objectName: "icon2"; x: 180; y: 100; mark: 2 }
    Parts { objectName: "parts3"; x: 260; y: 20; folder: true; mark: 1 }
    One { objectName: "icon3"; x: 260; y: 100; folder: true; mark: 1 }
    One { objectName: "blank"; x: 340; y: 100; blank: true; extension: "txt" }
})";

// The icon's area with the mark's reach past it, from the grabbed window.
QImage around(const QImage& shot, QQuickItem* item, qreal ratio) {
  // The mark's box ends 5 past the 40-pixel item, at 45, and its outline may reach further. The
  // area therefore runs from -4 to 48 on both axes. Columns stand 80 apart, so no neighbour gets
  // in.
  const QRectF area = item->mapRectToScene(QRectF(-4, -4, 52, 52));
  // Rounding outwards keeps edge pixels at a fractional ratio. RGB32 makes every pixel opaque, so
  // white equals `kBackdrop` exactly, alpha included.
  return shot.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect())
      .convertToFormat(QImage::Format_RGB32);
}

// The four pairs cover a plain folder, a badge marked done, a badge without an extension marked
// failed, and a folder marked done.
TEST(EntryIcon, DrawsWhatItsPartsDrewAndNothingWhileBlank) {
  auto scene = makePictureScene(kIconScene);
  ASSERT_TRUE(scene->window);
  const qreal r = scene->window->effectiveDevicePixelRatio();
  // One grab serves every pair, so both sides come from the same frame.
  const QImage shot = scene->window->grabWindow();
  for (const char* n : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(n);
    QQuickItem* parts = scene->item(QByteArray("parts").append(n).constData());
    QQuickItem* icon = scene->item(QByteArray("icon").append(n).constData());
    ASSERT_TRUE(parts && icon);
    const QImage expected = around(shot, parts, r);
    const QImage drawn = around(shot, icon, r);
    // Two empty areas would also match each other, so the reference must first show real ink.
    EXPECT_GT(inked(expected), 100);
    EXPECT_EQ(differing(drawn, expected, drawn.rect(), 2), 0);
  }
  auto* blank = qobject_cast<EntryIcon*>(scene->item("blank"));
  ASSERT_TRUE(blank);
  // This icon has an extension set, so only `blank` keeps its badge from showing.
  EXPECT_EQ(inked(around(shot, blank, r)), 0);
  EXPECT_TRUE(blank->picture(r).isNull());

  // Icons that look the same share their picture.
  auto* first = qobject_cast<EntryIcon*>(scene->item("icon1"));
  // Built outside any scene, with the values icon1 ends up with. Its glyph stays unset because
  // icon1 is no folder and has an empty one.
  EntryIcon twin;
  twin.setSize(first->size());
  twin.setFamily(first->family());
  twin.setExtension("pdf");
  twin.setFileLabel("File");
  twin.setMarkGlyph(first->markGlyph());
  // Equal cache keys mean the same image data, not merely equal pixels. Both sides ask for ratio
  // 1, so the ratio can't set them apart.
  EXPECT_EQ(twin.picture(1).cacheKey(), first->picture(1).cacheKey());
  // The mark glyph stays the same, so the failed state alone must lead to another picture.
  twin.setMarkFailed(true);
  EXPECT_NE(twin.picture(1).cacheKey(), first->picture(1).cacheKey());
}

// The gradient as the Shape filled it, over its base colour, and opaque when that is.
const char* kGradientScene = R"(
import QtQuick
import QtQuick.Shapes
import Quorvane.Screens.Common
Window {
    width: 360; height: 200; visible: true; color: "white"
    Rectangle {
        objectName: "shape"; width: 160; height: 160; x: 10; y: 10; color: "#202060"
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1; strokeColor: "transparent"
                fillGradient: LinearGradient {
                    x1: 20; y1: -10; x2: 140; y2: 170
                    GradientStop { position: 0; color: "#80ff0000" }
                    GradientStop { position: 0.5; color: "#2000ff00" }
                    GradientStop { position: 1; color: "#a00000ff" }
                }
                startX: 0; startY: 0
                PathLine { x: 160; y: 0 }
                PathLine { x: 160; y: 160 }
                PathLine { x: 0; y: 160 }
                PathLine { x: 0; y: 0 }
            }
        }
    }
    GradientFill {
        objectName: "fill"; width: 160; height: 160; x: 190; y: 10
        baseColor: "#202060"
        start: Qt.point(20, -10); end: Qt.point(140, 170)
        stops: [{ position: 0, color: "#80ff0000" }, { position: 0.5, color: "#2000ff00" },
                { position: 1, color: "#a00000ff" }]
    }
})";

// The gradient line starts above the square and ends below it. The top left corner projects to
// about -0.013 and the bottom right to about 1.013, so the match also covers colours just past
// both end stops.
TEST(GradientFill, FillsAsTheGradientShapeDidAndIsOpaqueOverAnOpaqueBase) {
  auto scene = makePictureScene(kGradientScene);
  ASSERT_TRUE(scene->window);
  const qreal r = scene->window->effectiveDevicePixelRatio();
  const QImage shot = scene->window->grabWindow();
  auto* fill = qobject_cast<GradientFill*>(scene->item("fill"));
  ASSERT_TRUE(fill);
  const QImage expected = part(shot, scene->item("shape"), r);
  const QImage drawn = part(shot, fill, r);
  // `differing` reads both images at the same coordinates, so unequal sizes must stop the test
  // here.
  ASSERT_EQ(drawn.size(), expected.size());
  EXPECT_EQ(differing(drawn, expected, drawn.rect(), 2), 0);
  // All three stops are translucent, so the opacity can come only from the base colour.
  EXPECT_FALSE(fill->picture(r).hasAlphaChannel());

  // A new size draws again; a clear base keeps the picture clear.
  const qint64 before = fill->picture(r).cacheKey();
  // With nothing changed in between, a second call must return the same image data rather than a
  // fresh drawing.
  EXPECT_EQ(fill->picture(r).cacheKey(), before);
  fill->setWidth(100);
  // The size is in device pixels: at a ratio of 1.5, 100 by 160 gives 150 by 240.
  EXPECT_EQ(fill->picture(r).size(), QSize(qRound(100 * r), qRound(160 * r)));
  fill->setBaseColor(Qt::transparent);
  EXPECT_TRUE(fill->picture(r).hasAlphaChannel());
}

}  // namespace
}  // namespace qv::screens
