#include "platform/async/loop_check.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/async/app_loop.hpp"

namespace qv {
namespace {

// Runs `fn` on the loop and waits for it.
template <class F>
void onLoop(AppLoop& loop, F fn) {
  asio::post(loop.executor(), asio::use_future(std::move(fn))).get();
}

constexpr const char* kOffLoop =
    "loop_check_test.cpp:[0-9]+: .*TestBody.*: loop-owned state touched off the app loop";

TEST(LoopCheckDeathTest, ACallFromAnotherThreadWhileTheLoopRunsAborts) {
  if (!loopChecksEnabled()) GTEST_SKIP() << "built without QV_LOOP_CHECKS";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        AppLoop loop(1);
        loop.start();
        onLoop(loop, [] {});
        assertOnLoop(loop.executor());
      },
      kOffLoop);
  EXPECT_DEATH(
      {
        AppLoop loop(1);
        LoopAffinity owned;
        loop.start();
        onLoop(loop, [&] { owned.check(); });
        owned.check();
      },
      kOffLoop);
}

TEST(LoopCheck, OnTheLoopAndWhileNoThreadRunsItCallsPass) {
  AppLoop loop(1);
  LoopAffinity owned;
  assertOnLoop(loop.executor());  // set-up before the loop runs
  owned.check();
  loop.start();
  onLoop(loop, [&] {
    assertOnLoop(loop.executor());
    owned.check();
  });
  loop.stop();
  loop.join();
  assertOnLoop(loop.executor());  // reading results after it ended
  owned.check();

  asio::io_context plain;  // a test's own context, run on the test thread
  assertOnLoop(plain.get_executor());
}

}  // namespace
}  // namespace qv
