#pragma once
// What the screenshot programs share: the output folder from the command line and a wait for
// transitions to end before a window is grabbed.

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <cstdio>
#include <memory>
#include <optional>

#include "records/settings_state.hpp"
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

}  // namespace qv::theme::testing
