#include "shell/core_shutdown.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv::shell {
namespace {

using namespace std::chrono_literals;

constexpr auto kShortLimit = 50ms;
constexpr auto kLongLimit = 5s;
constexpr auto kBusyFor = 300ms;

// What the tear-down saw of the loop when it ran.
struct Seen {
  std::atomic<int> runs = 0;
  std::atomic<bool> handlerRunning = false;
  std::atomic<bool> onLoopThread = false;
  std::atomic<bool> usedAfterTearDown = false;
  std::atomic<bool> alive = true;
};

TEST(CoreShutdown, TheCoreNeverEndsUnderARunningHandler) {
  struct Case {
    const char* what;
    std::chrono::milliseconds limit;
    bool loopThread;  // where the tear-down is expected to run
  };
  const Case cases[] = {
      {"a loop that gets there in time ends the core itself", kLongLimit, true},
      {"a loop busy past the limit is stopped and joined first", kShortLimit, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    AppLoop loop(1);
    loop.start();
    std::atomic<bool> busy = false;
    // Work already on the loop that still uses the core when it finishes.
    asio::post(loop.executor(), [&] {
      seen.handlerRunning = true;
      busy = true;
      std::this_thread::sleep_for(kBusyFor);
      if (!seen.alive) seen.usedAfterTearDown = true;
      seen.handlerRunning = false;
    });
    while (!busy) std::this_thread::yield();

    shutDownOnLoop(
        loop,
        [&] {
          ++seen.runs;
          if (seen.handlerRunning) seen.usedAfterTearDown = true;
          seen.onLoopThread = loop.onLoopThread();
          seen.alive = false;
        },
        c.limit);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_FALSE(seen.usedAfterTearDown);
    EXPECT_EQ(seen.onLoopThread, c.loopThread);
  }
}

}  // namespace
}  // namespace qv::shell
