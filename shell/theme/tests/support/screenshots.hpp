#pragma once
// What the screenshot programs share: the output folder from the command line, a wait for
// transitions to end before a window is grabbed, and the loop that shoots a table of scenes
// in each look at two widths.

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "records/settings_state.hpp"
#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

namespace qv::theme::testing {

// Runs the event loop for `ms`, so that animations finish and frames are drawn.
inline void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The folder named as the first argument, made if it is missing; nothing (and the usage on
// stderr) when no folder is named.
inline std::optional<QDir> screenshotFolder(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return std::nullopt;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  out.mkpath(QStringLiteral("."));
  return out;
}

// A theme mode and a language a program's screenshots are taken in.
struct ShotLook {
  const char* name;
  ThemeMode mode;
  i18n::AppLocale locale;
};

// A window styled as the program's main window styles it (Material theme and colours from
// the theme, its font, its mirroring, the page gradient), with `imports` (QML import lines)
// and `body` inside, made with `properties` (what its screens are handed).
inline std::unique_ptr<QQuickWindow> createStyledWindow(QQmlEngine& engine,
                                                        const QByteArray& imports,
                                                        const QByteArray& body,
                                                        const QVariantMap& properties = {}) {
  const QByteArray source =
      "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
      "import Quorvane.Screens.Common\nimport Quorvane.Shell\nimport Quorvane.Theme\n" +
      imports +
      "\nApplicationWindow { visible: true; color: Theme.surface\n"
      "Material.theme: Theme.dark ? Material.Dark : Material.Light\n"
      "Material.primary: Theme.primary\nMaterial.accent: Theme.primary\n"
      "Material.background: Theme.surface\nMaterial.foreground: Theme.onSurface\n"
      "font.family: Theme.fontFamily\n"
      "LayoutMirroring.enabled: App.rightToLeft\n"
      "LayoutMirroring.childrenInherit: true\n"
      "background: GradientBackground {}\n" +
      body + "\n}";
  QQmlComponent component(&engine);
  component.setData(source, QUrl(QStringLiteral("qrc:/shot.qml")));
  std::unique_ptr<QQuickWindow> window(
      qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties)));
  if (!window) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
  return window;
}

// Grabs the window into `fileName` in `folder` and prints the file's path; false, with a
// message on stderr, when the grab or the write failed.
inline bool saveShot(QQuickWindow& window, const QDir& folder, const QString& fileName) {
  const QImage image = window.grabWindow();
  const QString path = folder.filePath(fileName);
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// One window of a table of shots: `body` inside a styled window; `open` names the popup the
// body holds that is opened once the window is laid out, if any; `height` is the window's
// height, or the run's when 0.
struct ShotScene {
  const char* name;
  const char* body;
  const char* open = nullptr;
  int height = 0;
};

// How a table of scenes is shot. Files are named <prefix>-<scene>-<look>-<narrow|wide>.png.
struct ShotRun {
  const char* prefix;
  QByteArray imports;  // QML import lines the scenes need
  QByteArray prelude;  // what every window holds before the scene's body
  int narrow;
  int wide;
  int height;
  int settleMs;
  std::function<void()> beforeEach;  // run before each window is made, when set
  QVariantMap properties = {};       // what every window is handed (its initial properties)
};

// Shoots every scene in every look, narrow and wide, each in a window of its own; false, with
// a message on stderr, when a window could not be made or saved.
inline bool shootScenes(const QDir& folder, std::span<const ShotLook> looks,
                        std::span<const ShotScene> scenes, const ShotRun& run) {
  auto* theme = Theme::instance();
  for (const ShotLook& look : looks) {
    i18n::applyLocale(look.locale);
    theme->setSettings(look.mode, std::nullopt);
    for (const ShotScene& scene : scenes) {
      for (const int width : {run.narrow, run.wide}) {
        if (run.beforeEach) run.beforeEach();
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        const auto window =
            createStyledWindow(engine, run.imports, run.prelude + scene.body, run.properties);
        if (!window) return false;
        window->resize(width, scene.height ? scene.height : run.height);
        settle(run.settleMs);  // shown and laid out before a popup opens in it
        if (scene.open) {
          if (QObject* popup = window->findChild<QObject*>(QString::fromLatin1(scene.open))) {
            QMetaObject::invokeMethod(popup, "open");
          }
        }
        settle(run.settleMs);
        const QString name =
            QStringLiteral("%1-%2-%3-%4.png")
                .arg(QString::fromLatin1(run.prefix), QString::fromLatin1(scene.name),
                     QString::fromLatin1(look.name),
                     width == run.narrow ? QStringLiteral("narrow") : QStringLiteral("wide"));
        if (!saveShot(*window, folder, name)) return false;
      }
    }
  }
  return true;
}

}  // namespace qv::theme::testing
