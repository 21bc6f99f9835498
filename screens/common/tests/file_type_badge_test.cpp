// The file-type badge: what it shows, the size of its label (the one Qt Quick's Text.Fit
// gives the same line in the same box), and the picture it draws, on the offscreen platform.

#include "screens/common/file_type_badge.hpp"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <memory>
#include <optional>

#include "shell/tests/support/qml_scene.hpp"
#include "shell/theme/tests/qt_app.hpp"
#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

// The QML modules are linked in statically, so their plugins must be imported here by name for the
// engine to find the types that the scene uses.
Q_IMPORT_QML_PLUGIN(Quorvane_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_CommonPlugin)

namespace qv::screens {
namespace {

using shell::testing::createSceneWindow;
using shell::testing::findItem;
using theme::testing::qtApp;

// The 40 pixel badge less a margin of 4 on each side, the same area in which the picture test
// looks for label pixels.
constexpr QSizeF kLabelBox{32, 32};
// Opaque magenta, the same value as the scene window's color, so bare backdrop can be compared
// exactly.
constexpr QRgb kBackdrop = 0xFFFF00FF;

// The pixel size at which Qt Quick's Text, set up as a badge's label, shows `label` in `box`.
int textFitPixelSize(QQmlEngine& engine, const QString& label, const QString& family, QSizeF box) {
  QQmlComponent component(&engine);
  // `fitted` reads fontInfo because that reports the size in use after fitting, while
  // font.pixelSize stays at the requested 20, which is the upper limit of the fit.
  component.setData(R"(
import QtQuick
Text {
    required property string family
    readonly property int fitted: fontInfo.pixelSize
    textFormat: Text.PlainText
    font.family: family
    font.weight: Font.Bold
    font.pixelSize: 20
    fontSizeMode: Text.Fit
    minimumPixelSize: 1
    maximumLineCount: 1
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
})",
                    QUrl());
  // `family` is a required property, so creation fails unless it is passed here. The box is given
  // at the same time, so the fit has its limits from the start.
  std::unique_ptr<QObject> text(component.createWithInitialProperties(
      {{"family", family}, {"text", label}, {"width", box.width()}, {"height", box.height()}}));
  EXPECT_TRUE(text) << component.errorString().toStdString();
  // If creation failed, the expectation above has already recorded why, and 0 is returned instead
  // of reading through a null pointer.
  return text ? text->property("fitted").toInt() : 0;
}

TEST(FileTypeBadgeLabel, ShowsTheExtensionOrTheFileWordAtTheSizeTextFitGives) {
  qtApp();
  QQmlEngine engine;
  const struct {
    const char* name;
    QString extension;
    QString fileLabel;
    QString family;
    QSizeF box;
    QString label;
    std::optional<int> pixelSize;  // else only below 20
  } cases[] = {
      {"one letter keeps the largest size", "c", "File", "Noto Sans", kLabelBox, "C", 20},
      {"usual extension", "pdf", "File", "Noto Sans", kLabelBox, "PDF", std::nullopt},
      {"mixed case", "JpEg", "File", "Noto Sans", kLabelBox, "JPEG", std::nullopt},
      {"long extension shrinks", "torrent", "File", "Noto Sans", kLabelBox, "TORRENT",
       std::nullopt},
      {"no extension", "", "File", "Noto Sans", kLabelBox, "File", std::nullopt},
      {"no extension, Japanese", "", QStringLiteral("ファイル"), "Noto Sans CJK JP", kLabelBox,
       QStringLiteral("ファイル"), std::nullopt},
      {"no extension, Arabic", "", QStringLiteral("ملف"), "Noto Sans Arabic", kLabelBox,
       QStringLiteral("ملف"), std::nullopt},
      {"a low box limits the height", "c", "File", "Noto Sans", {32, 12}, "C", std::nullopt},
      {"nothing fits", "pdf", "File", "Noto Sans", {0.5, 0.5}, "PDF", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileTypeBadge badge;
    badge.setFileLabel(c.fileLabel);
    badge.setExtension(c.extension);
    EXPECT_EQ(badge.label(), c.label);
    // The free function and the badge's own property must agree on the text, since the size below
    // is worked out from that text.
    EXPECT_EQ(badgeLabel(c.extension, c.fileLabel), c.label);
    const int size = badgeLabelPixelSize(c.label, c.family, c.box);
    EXPECT_EQ(size, textFitPixelSize(engine, c.label, c.family, c.box));
    // Exact sizes are given just for the two ends of the range: 20 when the label fits unshrunk,
    // and 1 when even the smallest size is too big for a box of half a pixel.
    if (c.pixelSize) {
      EXPECT_EQ(size, *c.pixelSize);
    } else {
      EXPECT_LT(size, 20);
    }
  }
}

// The badge and its soft edge, one pixel below the card, in device pixels.
QImage badgePart(const QImage& window, QQuickItem* badge, qreal ratio) {
  // The extra row takes in the soft edge below the card, so a badge of 40 by 40 is cut out as 40
  // by 41.
  const QRectF scene = badge->mapRectToScene(QRectF(0, 0, badge->width(), badge->height() + 1));
  // At ratio 2 a badge at 10,10 is copied from 20,20 with 80 by 82 pixels; a fractional ratio is
  // rounded outwards. The conversion gives the same format as `painted`, so the two images can be
  // compared directly.
  return window.copy(QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect())
      .convertToFormat(QImage::Format_RGB32);
}

// The badge's picture at `ratio` device pixels per pixel over `backdrop`.
QImage painted(QQuickItem* badge, qreal ratio, QRgb backdrop) {
  // The cast is unchecked, so the item passed in must be a FileTypeBadge.
  const QImage picture = static_cast<FileTypeBadge*>(badge)->picture(ratio);
  QImage image(picture.size(), QImage::Format_RGB32);
  // With the ratio set, the painter works in logical pixels, so a picture that carries the same
  // ratio lands one to one on the device pixels.
  image.setDevicePixelRatio(ratio);
  image.fill(backdrop);
  // The painter is a temporary that ends with this statement, so drawing is finished before the
  // image is returned.
  QPainter(&image).drawImage(0, 0, picture);
  return image;
}

bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Plain source-over blending per channel: a top channel of 0 at alpha 0.2 over 255 gives 204. The
// result is opaque, like the pixels of the grabbed window.
QRgb over(QColor top, QRgb under) {
  const auto mix = [&](int t, int u) { return qRound(t * top.alphaF() + u * (1 - top.alphaF())); };
  return qRgb(mix(top.red(), qRed(under)), mix(top.green(), qGreen(under)),
              mix(top.blue(), qBlue(under)));
}

TEST(FileTypeBadgePicture, DrawsTheRaisedCardAndItsLabelAndFollowsTheExtensionAndTheTheme) {
  qtApp();
  i18n::applyLocale(i18n::AppLocale::en);
  auto* theme = theme::Theme::instance();
  // The theme is one shared instance, so the test sets the light mode it relies on and puts it
  // back at the end.
  theme->setSettings(ThemeMode::light, std::nullopt);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  std::unique_ptr<QQuickWindow> window(createSceneWindow(engine, R"(
import QtQuick
import Quorvane.Screens.Common
Window {
    width: 160; height: 80; visible: true; color: "#ff00ff"
    FileTypeBadge { objectName: "short"; x: 10; y: 10; extension: "pdf" }
    FileTypeBadge { objectName: "wide"; x: 60; y: 10; extension: "www" }
    FileTypeBadge { objectName: "word"; x: 110; y: 10; fileLabel: "File" }
})"));
  ASSERT_TRUE(window);
  auto* shortBadge = findItem(window->contentItem(), "short");
  auto* wideBadge = findItem(window->contentItem(), "wide");
  auto* word = findItem(window->contentItem(), "word");
  ASSERT_TRUE(shortBadge && wideBadge && word);
  EXPECT_EQ(qobject_cast<FileTypeBadge*>(word)->label(), "File");

  // Every look is checked in the window's device pixels: `at` takes a point of the badge.
  const qreal r = window->effectiveDevicePixelRatio();
  // Scales a point to the top left device pixel it covers: at ratio 2, point 20,2 reads pixel
  // 40,4.
  const auto at = [r](const QImage& image, int x, int y) {
    return image.pixel(static_cast<int>(x * r), static_cast<int>(y * r));
  };
  const QImage first = window->grabWindow();
  const QImage card = badgePart(first, shortBadge, r);
  ASSERT_EQ(card.size(), (QSizeF(40, 41) * r).toSize());
  // Its picture, one pixel on each device pixel: sharp on HiDPI.
  EXPECT_EQ(card, painted(shortBadge, r, kBackdrop));
  // The last device pixel of the card itself, 39 at ratio 1 and 79 at ratio 2. The corners are cut
  // round, so the backdrop must show there.
  const int last = static_cast<int>(40 * r) - 1;
  for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
    EXPECT_EQ(card.pixel(corner), kBackdrop) << corner.x() << "," << corner.y();
  // Row 2 lies between the border in row 0 and the label area that starts at row 4, so it shows
  // the bare fill. Row 40 is the soft edge just below the card.
  EXPECT_EQ(at(card, 20, 2), theme->tintedSurface().rgb());
  EXPECT_TRUE(near(at(card, 20, 0), over(theme->withAlpha(theme->primary(), 0.5), kBackdrop), 2));
  EXPECT_TRUE(near(at(card, 20, 40), over(theme->withAlpha(theme->shadow(), 0.18), kBackdrop), 2));
  // The wide tolerance also counts smoothed glyph pixels close to the primary color, without
  // depending on exact rasterization.
  int labelPixels = 0;
  for (int y = 4; y < 36; ++y)
    for (int x = 4; x < 36; ++x) labelPixels += near(at(card, x, y), theme->primary().rgb(), 40);
  EXPECT_GT(labelPixels, 20);

  // A wide label stays inside the margin: the band between the border and it is all fill.
  const QImage wideCard = badgePart(first, wideBadge, r);
  // Samples rows 1 to 3 in from all four sides, mirrored through 39 - across. Starting at 8 and
  // stopping before 32 keeps clear of the round corners.
  int inked = 0;
  for (int along = 8; along < 32; ++along) {
    for (int across = 1; across < 4; ++across) {
      for (const QPoint p : {QPoint(across, along), QPoint(39 - across, along),
                             QPoint(along, across), QPoint(along, 39 - across)})
        inked += at(wideCard, p.x(), p.y()) != theme->tintedSurface().rgb();
    }
  }
  EXPECT_EQ(inked, 0);

  // Two badges change and the third does not: the changed ones must be redrawn in the next grab,
  // and the untouched one must stay identical pixel for pixel.
  shortBadge->setProperty("extension", "txt");
  word->setProperty("fileLabel", "Datei");
  const QImage renamed = window->grabWindow();
  EXPECT_NE(badgePart(renamed, shortBadge, r), card);
  EXPECT_NE(badgePart(renamed, word, r), badgePart(first, word, r));
  EXPECT_EQ(badgePart(renamed, wideBadge, r), wideCard);

  theme->setSettings(ThemeMode::dark, std::nullopt);
  // Once the change to the dark theme has run.
  theme->change().setCurrentTime(theme->change().duration());
  const QImage dark = window->grabWindow();
  EXPECT_NE(badgePart(dark, wideBadge, r), wideCard);
  // The expected color is read from the theme after its change has finished, so it is the dark
  // one.
  EXPECT_EQ(at(badgePart(dark, wideBadge, r), 20, 2), theme->tintedSurface().rgb());
  theme->setSettings(ThemeMode::light, std::nullopt);
}

TEST(FileTypeBadgePicture, StaysRightAfterACacheFullOfOtherLabels) {
  qtApp();
  FileTypeBadge badge;
  badge.setSize({40, 40});
  badge.setExtension("pdf");
  const QImage first = badge.picture(1);
  // 300 different labels are meant to push the first picture out of the cache; whether it is kept
  // or drawn again, its content must be the same.
  for (int i = 0; i < 300; ++i) {
    badge.setExtension(QString::number(i));
    EXPECT_NE(badge.picture(1), first);
  }
  badge.setExtension("pdf");
  EXPECT_EQ(badge.picture(1), first);
  // Twice the 40 by 40 size, with the row for the soft edge: 2 * 40 by 2 * (40 + 1).
  EXPECT_EQ(badge.picture(2).size(), QSize(80, 82));
}

}  // namespace
}  // namespace qv::screens
