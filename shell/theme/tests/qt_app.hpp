#pragma once
// One QGuiApplication for a test program (on the offscreen platform under CTest).

#include <QCoreApplication>
#include <QGuiApplication>

#include "shell/tests/support/qt_wait.hpp"

namespace qv::theme::testing {

inline QGuiApplication& qtApp() {
  static int argc = 1;
  static char name[] = "theme-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

using qv::shell::testing::waitUntil;

inline void processPending() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace qv::theme::testing
