#pragma once
// One QApplication (the save dialog is a widget) per test program on the offscreen platform, and a
// wait that spins the GUI event loop until a condition holds.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <functional>

namespace qv::shell::testing {

inline constexpr int kWaitLimitMs = 5000;

inline QGuiApplication& qtApp() {
  static int argc = 1;
  static char name[] = "qv_shell_test";
  static char* argv[] = {name, nullptr};
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: Qt's own statics may be gone by the time a static application ends.
  static auto* app = new QApplication(argc, argv);
  return *app;
}

inline bool waitUntil(const std::function<bool()>& condition, int limitMs = kWaitLimitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace qv::shell::testing
