#pragma once
// One QGuiApplication for a test program (on the offscreen platform under CTest).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <functional>

namespace qv::theme::testing {

inline constexpr int kEventWaitMs = 5000;

inline QGuiApplication& qtApp() {
  static int argc = 1;
  static char name[] = "theme-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

// Runs queued events until `done` holds; false when it never did.
inline bool processUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > kEventWaitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline void processPending() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace qv::theme::testing
