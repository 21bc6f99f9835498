/*
 * Checks that shutting down the app loop leaves no coroutine or handler that still touches the
 * core after its tear-down. A fake core counts each use made after it was marked dead, and the
 * rows of a table place one kind of work on the loop before the shutdown. The work reports through
 * the core when it resumes and also when its frame is destroyed, so both a late resume and a late
 * drop are caught.
 */
#include "shell/core_shutdown.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/async/spawn.hpp"

namespace qv::shell {
namespace {

using namespace std::chrono_literals;

// The limits stand on either side of the work: 200 ms for a job and 300 ms for a handler both
// exceed the short limit of 50 ms and stay well within the long one of 5 s.
constexpr auto kShortLimit = 50ms;
constexpr auto kLongLimit = 5s;
constexpr auto kBusyFor = 300ms;
constexpr auto kJobFor = 200ms;
constexpr auto kNever = 1h;

// The core as the work on its loop sees it. Touched on the loop, or after it ended.
struct FakeCore {
  bool alive = true;
  int usedAfterEnd = 0;  // work that ran, or was destroyed, after the tear-down
  int resumed = 0;
  std::unique_ptr<asio::steady_timer> timer;
  void use() {
    if (!alive) ++usedAfterEnd;
  }
};

// Notes in its destructor whether its core still lived: held by a coroutine's frame.
struct UseOnEnd {
  // Not owned. Being a local of the coroutine, the guard runs when the frame goes, even if the
  // coroutine never resumed.
  FakeCore* core;
  ~UseOnEnd() { core->use(); }
};

asio::awaitable<void> waitOnTimer(FakeCore* core) {
  UseOnEnd guard{core};
  // As a tuple, a cancelled wait returns its error code and does not throw, so the lines below run
  // and the resume is counted.
  co_await core->timer->async_wait(asio::as_tuple(asio::use_awaitable));
  core->use();
  ++core->resumed;
}

asio::awaitable<void> waitOnJob(FakeCore* core) {
  UseOnEnd guard{core};
  // The job captures nothing of the core, so the pool thread cannot touch it. What counts is where
  // its coroutine continues.
  auto job = [] { std::this_thread::sleep_for(kJobFor); };
  co_await onPool(std::move(job));
  core->use();
  ++core->resumed;
}

enum class Work { timerWait, blockingJob, busyHandler };

// Runs on the loop.
void place(AppLoop& loop, FakeCore& core, Work work) {
  switch (work) {
    case Work::timerWait:
      spawnDetached(loop.executor(), "wait", waitOnTimer(&core));
      break;
    case Work::blockingJob:
      spawnDetached(loop.executor(), "job", waitOnJob(&core));
      break;
    case Work::busyHandler:
      asio::post(loop.executor(), [&core] {
        // Blocks the loop thread itself, so for 300 ms the loop can run no shutdown step.
        std::this_thread::sleep_for(kBusyFor);
        core.use();
        ++core.resumed;
      });
      break;
  }
}

struct Case {
  const char* what;
  std::chrono::milliseconds limit;
  Work work;
  bool stopCancelsTimer;
  // A job of 200 ms gives 1 under the 5 s limit and 0 under 50 ms. The busy handler gives 1 even
  // under 50 ms, since a running handler is not cut short.
  int resumed;  // coroutines expected to have resumed before the tear-down
};

TEST(CoreShutdown, NoWorkOfTheLoopOutlivesTheCore) {
  const Case cases[] = {
      {"a wait the stop cancels resumes before the tear-down", kLongLimit, Work::timerWait, true,
       1},
      {"a wait nothing ends is dropped before the tear-down", kLongLimit, Work::timerWait, false,
       0},
      {"a blocking job in flight comes back before the tear-down", kLongLimit, Work::blockingJob,
       false, 1},
      {"a job still running at the limit ends before its coroutine is dropped", kShortLimit,
       Work::blockingJob, false, 0},
      {"a loop busy past the limit ends after its running handler", kShortLimit, Work::busyHandler,
       false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppLoop loop(1);
    FakeCore core;
    core.timer = std::make_unique<asio::steady_timer>(loop.executor(), kNever);
    loop.start();
    // The core belongs to the loop thread, so the work is placed from there and this thread waits
    // for the flag before it goes on.
    std::atomic<bool> placed = false;
    asio::post(loop.executor(), [&] {
      place(loop, core, c.work);
      placed = true;
    });
    while (!placed) std::this_thread::yield();
    // Lets the work reach its first wait.
    std::this_thread::sleep_for(10ms);

    int tearDowns = 0;
    // This and the next value start out wrong on purpose: a tear-down that never ran cannot pass
    // for a good one.
    bool tearDownOnLoop = true;
    int resumedBefore = -1;
    shutDownOnLoop(
        loop,
        [&]() -> asio::awaitable<void> {
          if (c.stopCancelsTimer) core.timer->cancel();
          co_return;
        },
        [&] {
          ++tearDowns;
          tearDownOnLoop = loop.onLoopThread();
          resumedBefore = core.resumed;
          // The timer goes while the core still counts as alive, and the flag falls last. Whatever
          // touches the core from then on is counted as a use after the end.
          core.timer.reset();
          core.alive = false;
        },
        c.limit);
    EXPECT_EQ(tearDowns, 1);
    // The tear-down is expected off the loop thread, once the loop can no longer run work.
    EXPECT_FALSE(tearDownOnLoop);
    EXPECT_EQ(resumedBefore, c.resumed);
    EXPECT_EQ(core.usedAfterEnd, 0);
  }
}

}  // namespace
}  // namespace qv::shell
