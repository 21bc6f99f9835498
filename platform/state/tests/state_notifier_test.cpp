#include "platform/state/state_notifier.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <vector>

#include "platform/async/app_loop.hpp"

namespace qv {
namespace {

TEST(StateNotifier, NotifiesChangesOnlyWhileSubscribed) {
  StateNotifier<int> notifier(1);
  std::vector<int> seen;
  auto sub = notifier.watch([&](int v) { seen.push_back(v); });
  notifier.setState(2);
  notifier.setState(2);  // equal: no notification
  sub.reset();
  notifier.setState(3);
  EXPECT_EQ(seen, std::vector<int>{2});
  EXPECT_EQ(notifier.state(), 3);
}

TEST(StateNotifier, WatcherMayUnsubscribeAnotherDuringNotify) {
  StateNotifier<int> notifier(0);
  int calls = 0;
  Subscription second;
  auto first = notifier.watch([&](int) { second.reset(); });
  second = notifier.watch([&](int) { ++calls; });
  notifier.setState(1);
  EXPECT_EQ(calls, 0);
}

TEST(StateNotifier, SubscriptionOutlivingNotifierIsHarmless) {
  Subscription sub;
  {
    StateNotifier<int> notifier(0);
    sub = notifier.watch([](int) {});
  }
  sub.reset();
}

// A notifier the loop has touched belongs to it: reading it from another thread while the
// loop runs is the race the thread rule forbids, and the check names the reader.
TEST(StateNotifierDeathTest, ReadFromAnotherThreadWhileItsLoopRunsAborts) {
  if (!loopChecksEnabled()) GTEST_SKIP() << "built without QV_LOOP_CHECKS";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        AppLoop loop(1);
        StateNotifier<int> notifier(1);
        loop.start();
        asio::post(loop.executor(), asio::use_future([&] { notifier.setState(2); })).get();
        [[maybe_unused]] const int seen = notifier.state();
      },
      "state_notifier_test.cpp:[0-9]+: .*TestBody.*: loop-owned state touched off the app loop");
}

}  // namespace
}  // namespace qv
