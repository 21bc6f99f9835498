/*
 * Checks that onPool runs its job off the loop's thread, brings results and exceptions back to the
 * caller, and has let go of the job by the time the caller resumes. Most tests start an AppLoop,
 * spawn a coroutine on it and block the test thread on a future. The last one runs a local
 * io_context on the test thread instead, so it can destroy the context as soon as run returns.
 */
#include "platform/async/app_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/async/spawn.hpp"

namespace qv {
namespace {

TEST(AppLoop, OnPoolRunsOffTheLoopAndResumesOnIt) {
  AppLoop loop(2);
  loop.start();
  auto future = asio::co_spawn(
      loop.executor(),
      [&]() -> asio::awaitable<std::pair<bool, bool>> {
        const bool ranOnPool = co_await onPool(loop.pool(), [&] { return !loop.onLoopThread(); });
        co_return std::pair{ranOnPool, loop.onLoopThread()};
      },
      asio::use_future);
  const auto [ranOnPool, resumedOnLoop] = future.get();
  EXPECT_TRUE(ranOnPool);
  EXPECT_TRUE(resumedOnLoop);
}

TEST(AppLoop, OnPoolCarriesExceptionsBack) {
  AppLoop loop(1);
  loop.start();
  auto future = asio::co_spawn(
      loop.executor(),
      [&]() -> asio::awaitable<void> {
        // The void return type takes onPool's void branch, so the exception also passes through
        // the wrapper job that returns a placeholder.
        co_await onPool(loop.pool(), []() -> void { throw std::runtime_error("disk gone"); });
      },
      asio::use_future);
  EXPECT_THROW(future.get(), std::runtime_error);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Work that owns memory (captures, a non-trivial result) must survive the trip intact.
TEST(AppLoop, OnPoolKeepsOwnedCapturesAndResultsIntact) {
  AppLoop loop(2);
  loop.start();
  auto future = asio::co_spawn(
      loop.executor(),
      [&]() -> asio::awaitable<std::string> {
        std::string total;
        for (int i = 0; i < 50; ++i) {
          auto job = [text = std::string(100, 'x'), i] { return text + std::to_string(i); };
          total += co_await onPool(loop.pool(), std::move(job));
        }
        co_return total;
      },
      asio::use_future);
  // Each of the 50 results is 100 letters plus its index: 0 to 9 add one digit each, 10 to 49 add
  // two, so 5000 + 10 + 80 = 5090.
  EXPECT_EQ(future.get().size(), 50u * 100u + 10u + 40u * 2u);
}

// Such a value can cross only because onPool keeps it in a std::optional, which stays empty until
// the job returns.
struct NoDefault {
  explicit NoDefault(int v) : value(v) {}
  int value;
};

TEST(AppLoop, OnPoolReturnsTypesWithoutDefaultConstructor) {
  AppLoop loop(1);
  loop.start();
  auto future = asio::co_spawn(
      loop.executor(),
      [&]() -> asio::awaitable<int> {
        auto job = [] { return NoDefault(42); };
        co_return (co_await onPool(loop.pool(), std::move(job))).value;
      },
      asio::use_future);
  EXPECT_EQ(future.get(), 42);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Sets its flag only after a pause, as a capture with a slow destructor would.
struct SlowRelease {
  explicit SlowRelease(std::shared_ptr<std::atomic<bool>> flag) : released(std::move(flag)) {}
  SlowRelease(SlowRelease&& other) noexcept : released(std::move(other.released)) {}
  ~SlowRelease() {
    // A moved-from object has no flag, so only the last holder pauses and reports the release.
    if (!released) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    *released = true;
  }
  std::shared_ptr<std::atomic<bool>> released;
};

// When the caller resumes, the pool is done with the job and with the caller's loop: the
// loop may be destroyed at once (a test's local io_context, a core that stops).
TEST(AppLoop, OnPoolIsDoneWithJobAndLoopWhenTheCallerResumes) {
  asio::thread_pool pool(1);
  // Covers both branches of onPool: the void job is wrapped in a second one, the valued job is
  // not.
  for (const bool valued : {false, true}) {
    auto io = std::make_unique<asio::io_context>();
    auto released = std::make_shared<std::atomic<bool>>(false);
    bool releasedOnResume = false;
    spawnDetached(*io, "a test's coroutine", [&]() -> asio::awaitable<void> {
      SlowRelease capture(released);
      if (valued) {
        auto job = [capture = std::move(capture)] { return 1; };
        co_await onPool(pool, std::move(job));
      } else {
        auto job = [capture = std::move(capture)] {};
        co_await onPool(pool, std::move(job));
      }
      // If the job were destroyed only after its completion was posted, the 30 ms pause would let
      // this read false.
      releasedOnResume = *released;
    });
    io->run();
    // The completion ran only after the pool thread had left post, so the pool no longer uses this
    // context.
    io.reset();
    EXPECT_TRUE(releasedOnResume) << (valued ? "valued" : "void");
  }
  pool.join();
}

}  // namespace
}  // namespace qv
