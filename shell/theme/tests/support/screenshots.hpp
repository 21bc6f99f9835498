#pragma once
// What the screenshot programs share: the output folder from the command line and a wait for
// transitions to end before a window is grabbed.

#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <optional>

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
