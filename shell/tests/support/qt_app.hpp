#pragma once
// One QApplication (the save dialog is a widget) per test program on the offscreen platform, and a
// wait that spins the GUI event loop until a condition holds.

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include "shell/tests/support/qt_wait.hpp"

namespace qv::shell::testing {

inline QGuiApplication& qtApp() {
  static int argc = 1;
  static char name[] = "qv_shell_test";
  static char* argv[] = {name, nullptr};
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: Qt's own statics may be gone by the time a static application ends.
  static auto* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace qv::shell::testing
