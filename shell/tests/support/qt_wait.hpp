#pragma once
// A wait that spins the Qt event loop until a condition holds, for tests of any Qt module.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace qv::shell::testing {

inline constexpr int kWaitLimitMs = 5000;

// False when the condition never held within the limit.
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
