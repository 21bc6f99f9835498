#include "platform/state/state_notifier.hpp"

#include <gtest/gtest.h>
#include <vector>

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

}  // namespace
}  // namespace qv
