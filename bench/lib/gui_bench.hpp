#pragma once
// Pieces the benchmarks of the screens share: a wait that sleeps in the GUI event loop (a
// busy wait would take the GUI thread's core from the app loops it waits for), the GUI
// thread's own CPU time, frame counting and order statistics.

#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace qv::bench {

inline constexpr int kPollMs = 2;

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the GUI event loop until the condition holds, looking every `pollMs`; false after
// `limitMs`.
inline bool spinUntil(const std::function<bool()>& condition, int limitMs, int pollMs = kPollMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  if (condition()) return true;
  QEventLoop loop;
  QTimer poll;
  bool met = false;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    met = condition();
    if (met || elapsed.elapsed() > limitMs) loop.quit();
  });
  poll.start(pollMs);
  loop.exec();
  return met;
}

// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Counts the frames a window has put on screen.
class FrameCounter {
 public:
  explicit FrameCounter(QQuickWindow* window)
      : connection_(QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [this] { ++frames_; },
            Qt::DirectConnection)) {}
  ~FrameCounter() { QObject::disconnect(connection_); }
  FrameCounter(const FrameCounter&) = delete;
  FrameCounter& operator=(const FrameCounter&) = delete;
  int frames() const { return frames_; }
  // Waits for the next frame after now; false when none came within `limitMs`.
  bool nextFrame(int limitMs) {
    const int seen = frames_;
    return spinUntil([&] { return frames_ > seen; }, limitMs);
  }

 private:
  QMetaObject::Connection connection_;
  int frames_ = 0;
};

struct Stats {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double at(double fraction) const {
    if (values.empty()) return 0;
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const auto i =
        static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
  }
  double median() const { return at(0.5); }
  double min() const { return at(0); }
  double max() const { return at(1); }
};

}  // namespace qv::bench
