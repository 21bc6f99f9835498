// The network state over the platform's own sources (getifaddrs, rtnetlink) in a network
// namespace this test creates (a veth pair of its own there): address changes made there reach the
// notifier as change events, and a burst of them leads to one recomputation after the debounce.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery/network_state.hpp"
#include "platform/netns_testing/netns_lan.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr auto kChangeLimit = 5s;
// Long enough for a second, unwanted recomputation to show.
constexpr auto kQuietPeriod = 3 * kConnectivityDebounce;
constexpr auto kPollInterval = 20ms;

struct Watched {
  std::vector<std::string> localIps;
  std::uint64_t generation = 0;
  int published = 0;
};

class NetworkStateNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::namespacesAvailable()) GTEST_SKIP() << "needs root and ip netns";
    lan_ = std::make_unique<testing::NetnsLan>("qvnst", "10.61.0", 1, 5);
    ASSERT_TRUE(lan_->ok());
    loop_ = std::make_unique<testing::NamespaceLoop>(lan_->host(0));
    ASSERT_TRUE(loop_->ok());
    loop_->call([this] {
      notifier_ =
          std::make_unique<NetworkStateNotifier>(loop_->executor(), platformNetworkSources());
      watch_ = notifier_->watch([this](const NetworkState&) { ++published_; });
    });
    loop_->coro(notifier_->refresh());
  }
  void TearDown() override {
    if (loop_ && loop_->ok()) {
      loop_->call([this] {
        watch_ = Subscription();
        notifier_.reset();
      });
    }
    loop_.reset();
    lan_.reset();
  }

  Watched now() {
    return loop_->call([this] {
      return Watched{notifier_->state().localIps, notifier_->generation(), published_};
    });
  }
  // `commands` run as one batch of ip, so their events come together.
  bool batch(const std::string& commands) {
    return testing::runQuiet("printf '" + commands + "' | ip -n " + lan_->host(0) + " -batch -");
  }
  bool waitForList(const std::vector<std::string>& wanted) {
    const auto end = std::chrono::steady_clock::now() + kChangeLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (now().localIps == wanted) return true;
      std::this_thread::sleep_for(kPollInterval);
    }
    return false;
  }

  std::unique_ptr<testing::NetnsLan> lan_;
  std::unique_ptr<testing::NamespaceLoop> loop_;
  std::unique_ptr<NetworkStateNotifier> notifier_;
  Subscription watch_;
  int published_ = 0;
};

TEST_F(NetworkStateNetwork, AddressChangesRecomputeOnceAfterTheDebounce) {
  const auto first = now();
  EXPECT_EQ(first.localIps, (std::vector<std::string>{"10.61.0.5"}));

  // A new interface with two addresses: link and address events in one burst. The ".1"
  // address goes last.
  ASSERT_TRUE(
      batch("link add d0 type veth peer name d1\\nlink set d0 up\\naddr add 10.62.0.1/24 dev d0\\n"
            "addr add 10.63.0.7/24 dev d0\\n"));
  ASSERT_TRUE(waitForList({"10.61.0.5", "10.63.0.7", "10.62.0.1"}));
  std::this_thread::sleep_for(kQuietPeriod);
  const auto added = now();
  EXPECT_EQ(added.generation, first.generation + 1);
  EXPECT_EQ(added.published, first.published + 1);

  // One address goes away.
  ASSERT_TRUE(batch("addr del 10.63.0.7/24 dev d0\\n"));
  ASSERT_TRUE(waitForList({"10.61.0.5", "10.62.0.1"}));
  std::this_thread::sleep_for(kQuietPeriod);
  const auto removed = now();
  EXPECT_EQ(removed.generation, added.generation + 1);
  EXPECT_EQ(removed.published, added.published + 1);

  // A public address is an event too, but the list stays and nobody is told.
  ASSERT_TRUE(batch("addr add 203.0.113.9/24 dev d0\\n"));
  const auto end = std::chrono::steady_clock::now() + kChangeLimit;
  while (now().generation == removed.generation && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(kPollInterval);
  }
  std::this_thread::sleep_for(kQuietPeriod);
  const auto unchanged = now();
  EXPECT_EQ(unchanged.generation, removed.generation + 1);
  EXPECT_EQ(unchanged.published, removed.published);
  EXPECT_EQ(unchanged.localIps, removed.localIps);
}

}  // namespace
}  // namespace qv
