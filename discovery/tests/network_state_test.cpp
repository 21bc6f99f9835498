/*
 * Checks how raw interface addresses turn into the ordered local and scan lists, and when
 * NetworkStateNotifier recomputes and publishes them. Lambdas take the place of the platform's
 * address sources, so a test decides what is reported, how slowly, and can count the calls. The
 * list rules are checked on collectLocalAddresses and orderLocalAddresses directly, while the
 * notifier tests look at publishing, overlapping computations and debouncing. Wireless detection
 * runs against a folder tree built in the temporary directory.
 */
#include "discovery/network_state.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <fstream>

#include "discovery/connectivity_watch.hpp"
#include "discovery/tests/support/discovery_fakes.hpp"

namespace qv {
namespace {

using test::runToEnd;

// An interface that is up with a /24 address unless told otherwise; std::nullopt stands for a
// prefix the system did not report.
NetworkInterfaceAddress entry(const std::string& address, std::optional<std::int64_t> prefix = 24,
                              bool up = true) {
  return {address, "eth0", 2, prefix, up, true};
}

NetworkSources fixed(std::optional<std::string> wifi, std::vector<NetworkInterfaceAddress> list) {
  NetworkSources sources;
  // A coroutine lambda reaches its captures through the closure object, so the sources must
  // outlive the awaitable. In the call below the temporary lasts until runToEnd has returned.
  sources.wifiAddress = [wifi]() -> asio::awaitable<std::optional<std::string>> { co_return wifi; };
  sources.interfaceAddresses = [list]() -> asio::awaitable<std::vector<NetworkInterfaceAddress>> {
    co_return list;
  };
  return sources;
}

TEST(NetworkState, LocalAndScanListsKeepPrivateAddressesWifiFirstAndDotOneLast) {
  struct Case {
    const char* name;
    std::optional<std::string> wifi;
    std::vector<NetworkInterfaceAddress> interfaces;
    std::vector<std::string> local;
    std::vector<std::string> scan;
  };
  const Case cases[] = {
      {"wifi first",
       "192.168.1.20",
       {entry("10.0.0.1"), entry("192.168.1.20")},
       {"192.168.1.20", "10.0.0.1"},
       {"192.168.1.20", "10.0.0.1"}},
      {"wifi ending in .1 goes last",
       "192.168.0.1",
       {entry("10.0.0.7")},
       {"10.0.0.7", "192.168.0.1"},
       {"10.0.0.7", "192.168.0.1"}},
      {"wifi no interface reports",
       "192.168.5.5",
       {entry("10.0.0.7")},
       {"192.168.5.5", "10.0.0.7"},
       {"192.168.5.5", "10.0.0.7"}},
      {"public, loopback, link-local and IPv6 never appear",
       "8.8.8.8",
       {entry("8.8.4.4"), entry("127.0.0.1"), entry("169.254.2.2"), entry("fe80::1"),
        entry("172.16.4.4")},
       {"172.16.4.4"},
       {"172.16.4.4"}},
      {"a /32 address is local but not scanned",
       std::nullopt,
       {entry("10.1.1.1", 32), entry("10.2.2.2", std::nullopt)},
       {"10.2.2.2", "10.1.1.1"},
       {"10.2.2.2"}},
      {"a /32 wifi address is not scanned",
       "10.1.1.9",
       {entry("10.1.1.9", 32), entry("10.3.3.3")},
       {"10.1.1.9", "10.3.3.3"},
       {"10.3.3.3"}},
      {"down interfaces are left out", std::nullopt, {entry("10.4.4.4", 24, false)}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    const auto lists = runToEnd(io, collectLocalAddresses(fixed(c.wifi, c.interfaces)));
    EXPECT_EQ(lists.local, c.local);
    EXPECT_EQ(lists.scan, c.scan);
  }
}

TEST(NetworkState, PublishesOnlyWhenTheListChangesByPosition) {
  asio::io_context io;
  // Shared with the source lambda, so the test can change what the next computation will read.
  auto list = std::make_shared<std::vector<NetworkInterfaceAddress>>(
      std::vector{entry("10.0.0.5"), entry("10.0.0.6")});
  NetworkSources sources;
  sources.interfaceAddresses = [list]() -> asio::awaitable<std::vector<NetworkInterfaceAddress>> {
    co_return *list;
  };
  NetworkStateNotifier notifier(io.get_executor(), sources);
  int published = 0;
  auto watch = notifier.watch([&](const NetworkState&) { ++published; });
  runToEnd(io, notifier.refresh());
  // Reads the same list again, so the count stays at the 1 that refresh() brought.
  runToEnd(io, notifier.recompute());
  EXPECT_EQ(published, 1);
  EXPECT_TRUE(notifier.state().initialized);
  *list = {entry("10.0.0.6"), entry("10.0.0.5")};
  // The same two addresses in swapped order count as a change, because the order decides which
  // address comes first for readers of the list.
  runToEnd(io, notifier.recompute());
  EXPECT_EQ(published, 2);
  EXPECT_EQ(notifier.state().localIps, (std::vector<std::string>{"10.0.0.6", "10.0.0.5"}));
  EXPECT_EQ(notifier.legacyScanList(), (std::vector<std::string>{"10.0.0.6", "10.0.0.5"}));
}

// A slow computation that started first must not overwrite the result of a newer one.
TEST(NetworkState, AnOlderComputationFinishingLastDoesNotWin) {
  asio::io_context io;
  auto calls = std::make_shared<int>(0);
  NetworkSources sources;
  sources.interfaceAddresses = [calls,
                                &io]() -> asio::awaitable<std::vector<NetworkInterfaceAddress>> {
    // Numbered on entry, before the wait: the first computation takes 30 ms and returns .1, the
    // second takes 1 ms and returns .2.
    const int mine = ++*calls;
    asio::steady_timer wait(io, std::chrono::milliseconds(mine == 1 ? 30 : 1));
    // With as_tuple a timer error comes back as a value and does not throw out of the source.
    co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return std::vector{entry(mine == 1 ? "10.0.0.1" : "10.0.0.2")};
  };
  NetworkStateNotifier notifier(io.get_executor(), sources);
  int ended = 0;
  asio::co_spawn(io, notifier.refresh(), [&](std::exception_ptr) { ++ended; });
  asio::co_spawn(io, notifier.recompute(), [&](std::exception_ptr) { ++ended; });
  // Returns when both computations have ended, so the checks see the state after the slow one has
  // delivered its outdated result.
  io.run();
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(notifier.state().localIps, (std::vector<std::string>{"10.0.0.2"}));
  EXPECT_EQ(notifier.legacyScanList(), (std::vector<std::string>{"10.0.0.2"}));
}

TEST(NetworkState, ABurstOfConnectivityChangesRecomputesOnce) {
  asio::io_context io;
  auto calls = std::make_shared<int>(0);
  NetworkSources sources;
  sources.interfaceAddresses = [calls]() -> asio::awaitable<std::vector<NetworkInterfaceAddress>> {
    ++*calls;
    co_return std::vector{entry("10.0.0.1")};
  };
  NetworkStateNotifier notifier(io.get_executor(), sources);
  for (int i = 0; i < 5; ++i) {
    notifier.connectivityChanged();
    // An io_context that has run out of work stays stopped, and a further run would return at once
    // without this.
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
  }
  // Five changes over about 500 ms and still no computation: they are waiting for the debounce.
  EXPECT_EQ(*calls, 0);
  io.restart();
  // Has no time limit, so it lasts until the debounce timer has fired and the computation is
  // finished.
  io.run();
  EXPECT_EQ(*calls, 1);
  EXPECT_TRUE(notifier.state().initialized);
}

// A sysfs tree of the test's own, in which some interfaces are marked wireless.
class FakeSysClassNet : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's tree; the
    // removal below clears what an earlier run may have left.
    root_ =
        std::filesystem::temp_directory_path() / ("qv_sys_class_net_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    for (const char* name : {"eth0", "eth1", "docker0"}) {
      std::filesystem::create_directories(root_ / name);
    }
    std::filesystem::create_directories(root_ / "wlan0" / "wireless");
    std::filesystem::create_directories(root_ / "wlp3s0");
    // An empty plain file, so the presence of the name is enough to mark the interface.
    std::ofstream(root_ / "wlp3s0" / "phy80211");
    // What an interface named "." would find.
    std::filesystem::create_directories(root_ / "wireless");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(FakeSysClassNet, TheWifiAddressIsThePrivateAddressOfAWirelessInterface) {
  struct Case {
    const char* name;
    std::vector<PlatformInterface> interfaces;
    std::optional<std::string> wifi;
  };
  // The order of the interfaces given decides, not their index: wlp3s0 with index 4 wins over
  // wlan0 with index 3. The path "../<root>/wlan0" would lead back to a folder that is marked
  // wireless, so an empty result shows that the name itself was turned down.
  const Case cases[] = {
      {"marked by a wireless folder",
       {{"eth0", 2, {"10.0.0.5"}}, {"wlan0", 3, {"192.168.1.20"}}},
       "192.168.1.20"},
      {"marked by a phy80211 link", {{"wlp3s0", 4, {"172.20.0.3"}}}, "172.20.0.3"},
      {"the first wireless interface wins",
       {{"wlp3s0", 4, {"10.9.9.9"}}, {"wlan0", 3, {"192.168.1.20"}}},
       "10.9.9.9"},
      {"public and link-local addresses are passed over",
       {{"wlan0", 3, {"169.254.3.3", "8.8.8.8", "192.168.7.7"}}},
       "192.168.7.7"},
      {"a wireless interface with no private address", {{"wlan0", 3, {"8.8.8.8"}}}, std::nullopt},
      {"no wireless interface",
       {{"eth0", 2, {"10.0.0.5"}}, {"docker0", 5, {"172.17.0.1"}}},
       std::nullopt},
      {"a name that leaves the folder is never looked up",
       {{"../" + root_.filename().string() + "/wlan0", 9, {"10.1.1.1"}},
        {".", 9, {"10.1.1.2"}},
        {"..", 9, {"10.1.1.3"}}},
       std::nullopt},
      {"an interface sysfs does not know", {{"wlan9", 9, {"10.1.1.1"}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wifiAddressFrom(c.interfaces, root_), c.wifi);
  }
}

TEST(NetworkState, OrderLocalAddressesKeepsTiesInOrder) {
  // Both addresses ending in .1 move behind the others, and within each group the given order
  // stays.
  EXPECT_EQ(orderLocalAddresses({"10.0.0.1", "10.0.0.2", "192.168.0.1", "10.0.0.3"}, std::nullopt),
            (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.1", "192.168.0.1"}));
  // The wifi address is added although no interface listed it, and as the sole entry it comes
  // first despite its .1.
  EXPECT_EQ(orderLocalAddresses({}, "192.168.0.1"), (std::vector<std::string>{"192.168.0.1"}));
  EXPECT_EQ(orderLocalAddresses({"10.0.0.2", "10.0.0.9", "10.0.0.2"}, "10.0.0.9"),
            (std::vector<std::string>{"10.0.0.9", "10.0.0.2"}));
}

}  // namespace
}  // namespace qv
