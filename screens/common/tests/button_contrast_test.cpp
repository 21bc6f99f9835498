// Every kind of button, drawn light and dark over several accents, has a label that meets
// 4.5:1 against its fill, measured on the grabbed image (the colours the code asks for are
// not enough: the style may paint others).

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <optional>

#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

Q_IMPORT_QML_PLUGIN(Quorvane_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_CommonPlugin)

namespace qv::screens {
namespace {

constexpr double kMinContrast = 4.5;
// A theme change fades in over 200 ms; the pictures are taken once it has run.
constexpr int kSettleMs = 350;

double channel(int value) {
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(QRgb rgb) {
  return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRect rectIn(QQuickItem* item, qreal ratio) {
  const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  return QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect();
}

struct Measure {
  QRgb fill;
  QRgb label;
  double ratio;
};

// The fill just inside the top edge of the button (its middle, inside any rounding); the
// label is the pixel of the content that stands out most from it.
Measure measure(const QImage& image, QQuickItem* button, qreal ratio) {
  const QRect outer = rectIn(button, ratio);
  const QRgb fill = image.pixel(outer.center().x(), outer.top() + 3);
  auto* content = button->property("contentItem").value<QQuickItem*>();
  const QRect inner = rectIn(content, ratio).intersected(image.rect());
  Measure best{fill, fill, 1.0};
  for (int y = inner.top(); y <= inner.bottom(); ++y) {
    for (int x = inner.left(); x <= inner.right(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      const double r = contrast(pixel, fill);
      if (r > best.ratio) best = {fill, pixel, r};
    }
  }
  return best;
}

// Repeater items are children of their parent item, not of its QObject tree.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

QGuiApplication& qtApp() {
  static int argc = 1;
  static char name[] = "button-contrast-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

TEST(AppButtonContrast, EveryKindOnEverySurfaceInBothThemes) {
  qtApp();
  i18n::applyLocale(i18n::AppLocale::en);
  auto* theme = theme::Theme::instance();
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.load(QUrl::fromLocalFile(QStringLiteral(QV_SCENE_DIR "/ButtonsScene.qml")));
  ASSERT_FALSE(engine.rootObjects().isEmpty());
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  const QStringList buttons = {"page_text",     "page_filled", "page_tonal",       "page_error",
                               "page_floating", "page_icon",   "dialog_text",      "dialog_filled",
                               "dialog_tonal",  "dialog_icon", "errorSheet_error", "page_bar"};
  const struct {
    const char* name;
    ThemeMode mode;
    std::optional<Color> accent;
  } looks[] = {
      {"light default", ThemeMode::light, std::nullopt},
      {"dark default", ThemeMode::dark, std::nullopt},
      {"light yellow", ThemeMode::light, Color{0xFFFFEB3B}},
      {"dark yellow", ThemeMode::dark, Color{0xFFFFEB3B}},
      {"light teal", ThemeMode::light, Color{0xFF009688}},
      {"dark red", ThemeMode::dark, Color{0xFFF44336}},
  };
  for (const auto& look : looks) {
    theme->setSettings(look.mode, look.accent);
    QTest::qWait(kSettleMs);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    for (const QString& name : buttons) {
      QQuickItem* button = findItem(window->contentItem(), name);
      ASSERT_TRUE(button) << name.toStdString();
      // A label is shown whole: a button sized from an elided label shows only "...".
      if (QQuickItem* label = findItem(button, QStringLiteral("buttonLabel"));
          label && label->isVisible()) {
        EXPECT_FALSE(label->property("truncated").toBool()) << name.toStdString();
      }
      const Measure m = measure(image, button, window->devicePixelRatio());
      EXPECT_GE(m.ratio, kMinContrast)
          << look.name << " " << name.toStdString() << ": label #" << std::hex << m.label << " on #"
          << m.fill << std::dec << " is " << m.ratio << ":1";
    }
  }
}

// A bottom bar without an action draws its button in on-surface at 12 % over the surface,
// opaque, whatever lies under the bar's fade.
TEST(PageBottomBarLook, WithoutAnActionTheButtonIsTheBlendedDisabledFill) {
  qtApp();
  i18n::applyLocale(i18n::AppLocale::en);
  auto* theme = theme::Theme::instance();
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.loadData(R"(
    import QtQuick
    import QtQuick.Controls
    import Quorvane.Screens.Common
    ApplicationWindow {
      width: 400; height: 200; visible: true; color: "#ff00ff"
      PageBottomBar { text: "Continue"; hasAction: false }
    })");
  ASSERT_FALSE(engine.rootObjects().isEmpty());
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
  ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    theme->setSettings(mode, std::nullopt);
    QTest::qWait(kSettleMs);
    const QImage image = window->grabWindow();
    QQuickItem* button = findItem(window->contentItem(), QStringLiteral("bottomBarButton"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    const QRect rect = rectIn(button, window->devicePixelRatio());
    const QColor expected =
        theme->blend(theme->withAlpha(theme->onSurface(), 0.12), theme->surface());
    const QColor seen = image.pixelColor(rect.center().x(), rect.top() + 3);
    EXPECT_LE(std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green()) +
                  std::abs(seen.blue() - expected.blue()),
              6)
        << (mode == ThemeMode::dark ? "dark " : "light ") << seen.name().toStdString() << " vs "
        << expected.name().toStdString();
  }
}

}  // namespace
}  // namespace qv::screens
