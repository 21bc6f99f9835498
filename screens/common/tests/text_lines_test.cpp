// The two text blocks of a row against the two Text items they stand for (wrapped, at most two
// lines each, elided on the right): their height, their lines and their pixels, in Latin,
// Arabic and Japanese, plain and mirrored, on the offscreen platform.

#include "screens/common/text_lines.hpp"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <cstdlib>
#include <memory>

#include "screens/common/tests/support/picture_scene.hpp"

Q_IMPORT_QML_PLUGIN(Quorvane_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_CommonPlugin)

namespace qv::screens {
namespace {

using testing::differing;
using testing::inkBox;
using testing::makePictureScene;
using testing::part;
using testing::PictureScene;

// The Texts as a row lays them out, the name over its status line, beside the item drawing
// both; %1 name, %2 status, %3 width, %4 mirrored.
const char* kScene = R"(
import QtQuick
import Quorvane.Screens.Common
import Quorvane.Theme
Window {
    width: 900; height: 400; visible: true; color: "white"
    LayoutMirroring.enabled: %4
    LayoutMirroring.childrenInherit: true
    Item {
        objectName: "texts"; x: 20; y: 20; width: %3; height: 160
        Text {
            id: nameLine
            width: parent.width
            text: "%1"; textFormat: Text.PlainText
            wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
            font: Theme.bodyLarge; color: "#202020"; horizontalAlignment: Text.AlignLeft
        }
        Text {
            objectName: "statusLine"
            y: nameLine.height + 2
            width: parent.width
            visible: text !== ""
            text: "%2"; textFormat: Text.PlainText
            wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
            font: Theme.bodyMedium; color: "#707070"; horizontalAlignment: Text.AlignLeft
        }
    }
    Item {
        objectName: "linesBox"; x: 20; y: 200; width: %3; height: 160
        TextLines {
            objectName: "lines"
            width: parent.width
            text: "%1"; font: Theme.bodyLarge; color: "#202020"
            secondText: "%2"; secondFont: Theme.bodyMedium; secondColor: "#707070"
            spacing: 2
            mirrored: LayoutMirroring.enabled
        }
    }
})";

std::unique_ptr<PictureScene> makeScene(const QString& name, const QString& status, int width,
                                       bool mirrored) {
  const QString source = QString::fromUtf8(kScene).arg(name, status, QString::number(width),
                                                       mirrored ? "true" : "false");
  return makePictureScene(source.toUtf8());
}

struct Case {
  const char* what;
  QString name;
  QString status;
  int width;
  bool mirrored;
  int nameLines;
  int statusLines;
  // Channel levels a pixel may differ by: the Japanese fallback font's antialiasing on a
  // clear picture comes out a few levels apart from that on the window's opaque backdrop.
  int tolerance = 8;
};

const QString kLong = QStringLiteral("Quarterly report of the northern region with all appendices");
const QString kVeryLong = QStringLiteral(
    "An exceedingly long file name that goes on and on well past two whole lines of a row.pdf");
const QString kArabic = QStringLiteral(u"تقرير المبيعات السنوي.pdf");
const QString kJapanese = QStringLiteral(u"年次売上報告書と付録の一覧表を含む最終版の資料.pdf");

class TextLinesAgainstText : public ::testing::TestWithParam<Case> {};

// Where no line is elided, the item is the two Texts: the same height and the same pixels.
TEST_P(TextLinesAgainstText, LaysOutAndDrawsAsTheTextsDo) {
  const Case& c = GetParam();
  auto scene = makeScene(c.name, c.status, c.width, c.mirrored);
  ASSERT_TRUE(scene->window);
  auto* lines = qobject_cast<TextLines*>(scene->item("lines"));
  QQuickItem* statusText = scene->item("statusLine");
  ASSERT_TRUE(lines && statusText);
  EXPECT_EQ(lines->lineCount(), c.nameLines);
  EXPECT_EQ(lines->secondLineCount(), c.statusLines);
  const qreal textsHeight =
      statusText->isVisible() ? statusText->y() + statusText->height() : statusText->y() - 2;
  EXPECT_DOUBLE_EQ(lines->height(), textsHeight);

  const qreal r = scene->window->effectiveDevicePixelRatio();
  const QImage shot = scene->window->grabWindow();
  const QImage expected = part(shot, scene->item("texts"), r);
  const QImage drawn = part(shot, scene->item("linesBox"), r);
  ASSERT_EQ(drawn.size(), expected.size());
  EXPECT_FALSE(inkBox(expected).isEmpty());
  EXPECT_EQ(inkBox(drawn), inkBox(expected));
  EXPECT_EQ(differing(drawn, expected, drawn.rect(), c.tolerance), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TextLinesAgainstText,
    ::testing::Values(Case{"short", "notes.txt", QStringLiteral(u"12.0 KB · 3 May"), 400, false, 1, 1},
                      Case{"wrapped", kLong, "1.50 MB", 260, false, 2, 1},
                      Case{"noStatus", "Photos", "", 400, false, 1, 0},
                      Case{"arabic", kArabic, QStringLiteral(u"١٢ ك.ب"), 400, false, 1, 1},
                      Case{"arabicMirrored", kArabic, QStringLiteral(u"١٢ ك.ب"), 400, true, 1, 1},
                      Case{"latinMirrored", kLong, "1.50 MB", 260, true, 2, 1},
                      Case{"japanese", kJapanese, QStringLiteral(u"12.0 KB · 5月3日"), 300, false, 2, 1, 40}),
    [](const auto& info) { return std::string(info.param.what); });

// Past two lines, the second ends in an ellipsis inside the width, and the block is as high
// as the Text's.
TEST(TextLines, ElidesTheLastLineAllowed) {
  auto scene = makeScene(kVeryLong, "3.2 MB", 260, false);
  ASSERT_TRUE(scene->window);
  auto* lines = qobject_cast<TextLines*>(scene->item("lines"));
  QQuickItem* statusText = scene->item("statusLine");
  ASSERT_TRUE(lines && statusText);
  EXPECT_EQ(lines->lineCount(), 2);
  EXPECT_DOUBLE_EQ(lines->height(), statusText->y() + statusText->height());
  const QStringList shown = lines->shownText().split(u'\n');
  ASSERT_EQ(shown.size(), 3);
  EXPECT_TRUE(shown[1].endsWith(QChar(0x2026))) << shown[1].toStdString();
  EXPECT_TRUE(kVeryLong.startsWith(shown[0] + shown[1].chopped(1)));
  EXPECT_EQ(shown[2], "3.2 MB");
  const qreal r = scene->window->effectiveDevicePixelRatio();
  const QImage drawn = part(scene->window->grabWindow(), scene->item("linesBox"), r);
  EXPECT_LE(inkBox(drawn).right(), 260 * r);

  // A word longer than the width breaks anywhere; one that cannot fit even its first
  // character still shows the ellipsis.
  TextBlock narrow(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"), QFont(), 40, 2,
                   Qt::AlignLeft);
  EXPECT_EQ(narrow.lineCount(), 2);
  EXPECT_TRUE(narrow.shownText().endsWith(QChar(0x2026)));
  TextBlock tiny(QStringLiteral("WWW"), QFont(), 1, 1, Qt::AlignLeft);
  EXPECT_EQ(tiny.shownText(), QString(QChar(0x2026)));
}

// A change of text, font or width lays the lines out again; a change of colour only redraws.
TEST(TextLines, LaysOutAgainOnlyWhenTheLinesChange) {
  auto scene = makeScene("notes.txt", "12.0 KB", 400, false);
  ASSERT_TRUE(scene->window);
  auto* lines = qobject_cast<TextLines*>(scene->item("lines"));
  ASSERT_TRUE(lines);
  QSignalSpy laidOut(lines, &TextLines::laidOut);
  const QImage before = lines->picture(1);
  lines->setColor(Qt::red);
  EXPECT_EQ(laidOut.count(), 0);
  EXPECT_NE(lines->picture(1), before);
  const qreal oneLine = lines->height();
  lines->setWidth(40);
  EXPECT_EQ(laidOut.count(), 1);
  EXPECT_GT(lines->height(), oneLine);
  lines->setSecondText(QString());
  EXPECT_EQ(lines->secondLineCount(), 0);
  EXPECT_LT(lines->implicitHeight(), oneLine * 3);
  lines->setText(QString());
  EXPECT_EQ(lines->implicitHeight(), 0);
  EXPECT_TRUE(lines->picture(1).isNull());
}

}  // namespace
}  // namespace qv::screens
