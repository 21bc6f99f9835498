/*
 * Runs the home start-up against fakes and checks the order of its effects. The fake discovery
 * port, the fake host and the service callbacks append to one list, discovery->calls, so a single
 * comparison shows the order across them. Work is spawned or triggered first and is carried out
 * when runAll drives the io_context. The tests cover the first start, a server that fails to
 * start, sleep and wake events, and network changes.
 */
#include "shell/home_init.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <string>

#include "platform/async/spawn.hpp"
#include "shell/host_port.hpp"
#include "shell/registry.hpp"
#include "shell/tests/support/fake_discovery.hpp"
#include "translations/texts.hpp"

namespace qv::shell {
namespace {

using ::testing::ElementsAre;

// Records its start in the discovery fake's list, which it holds by reference, so that list must
// outlive it. A successful start publishes a server on port 41288 through server; a failing one
// leaves that state empty.
class FakeHost : public HostPort {
 public:
  explicit FakeHost(std::vector<std::string>& calls) : calls_(calls) {}
  StateNotifier<std::optional<RunningServer>>& serverState() override { return server; }
  asio::awaitable<void> startFromSettings() override {
    calls_.push_back("startServer");
    if (failStart) {
      // As the acceptor fails: a system error that carries where it was raised.
      static constexpr boost::source_location kWhere = BOOST_CURRENT_LOCATION;
      // The call was recorded before this throw, so a failed start still shows as "startServer".
      // The address-in-use code is what leads to the portInUse text in the snack bar.
      throw boost::system::system_error(
          boost::system::error_code(EADDRINUSE, boost::system::system_category(), &kWhere), "bind");
    }
    server.setState(RunningServer{"Desk", 41288});
    co_return;
  }
  StateNotifier<std::optional<RunningServer>> server;
  bool failStart = false;

 private:
  std::vector<std::string>& calls_;
};

struct HomeFixture : ::testing::Test {
  HomeFixture() {
    discovery = std::make_shared<testing::FakeDiscovery>();
    host = std::make_shared<FakeHost>(discovery->calls);
    // The overrides go in before a test makes its HomeStartup, so reads through the registry reach
    // the fakes.
    registry.override(discoveryPortProvider, std::shared_ptr<DiscoveryPort>(discovery));
    registry.override(hostPortProvider, std::shared_ptr<HostPort>(host));
    services.applyThemeBrightness = [this]() -> asio::awaitable<void> {
      discovery->calls.push_back("brightness");
      co_return;
    };
    services.showErrorSnackBar = [this](std::string text) -> asio::awaitable<void> {
      discovery->calls.push_back("snack " + text);
      co_return;
    };
    services.autostartSetting = [] { return true; };
    services.applyAutostart = [this](bool on) -> asio::awaitable<void> {
      discovery->calls.push_back(on ? "autostart on" : "autostart off");
      co_return;
    };
    // The handler is kept, not called: the sleep test goes through handleSleepWake directly.
    services.installSleepHandler = [this](std::function<void(std::string)> handler) {
      sleepHandler = std::move(handler);
    };
    services.terminateWindow = [this]() -> asio::awaitable<void> {
      discovery->calls.push_back("terminateWindow");
      co_return;
    };
    services.markInitialised = [this] { discovery->calls.push_back("initialised"); };
  }

  // run() leaves the context stopped when its work is done, so restart() is needed before a second
  // runAll in the same test can do anything.
  void runAll() {
    io.run();
    io.restart();
  }

  asio::io_context io;
  ProviderContainer registry;
  std::shared_ptr<testing::FakeDiscovery> discovery;
  std::shared_ptr<FakeHost> host;
  HomeServices services;
  std::function<void(std::string)> sleepHandler;
};

TEST_F(HomeFixture, HomeInitRunsItsStepsInOrderOnce) {
  HomeStartup home(io.get_executor(), registry, services);
  // Starts from another tab, so that ending on browse shows homeInit selected it.
  registry.read(homeTabProvider).select(HomeTab::about);
  spawnDetached(io, "a test's coroutine", home.homeInit());
  // The second call must add nothing: each step appears once in the list below.
  spawnDetached(io, "a test's coroutine", home.homeInit());
  runAll();
  EXPECT_EQ(registry.read(homeTabProvider).state(), HomeTab::browse);
  // The autostart entry is applied after the delay, when everything else has run.
  EXPECT_THAT(discovery->calls, ElementsAre("brightness", "refreshNetworkState", "startServer",
                                            "smartScan light", "initialised", "autostart on"));
  ASSERT_TRUE(sleepHandler);
}

// The snack bar says what failed in the shown language, not the system call's text for the log.
TEST_F(HomeFixture, AServerThatCannotStartIsShownAndStartUpGoesOn) {
  host->failStart = true;
  HomeStartup home(io.get_executor(), registry, services);
  spawnDetached(io, "a test's coroutine", home.homeInit());
  runAll();
  const std::string snack = "snack " + std::string(i18n::t().network.portInUse());
  EXPECT_THAT(discovery->calls,
              ElementsAre("brightness", "refreshNetworkState", "startServer", snack,
                          "smartScan light", "initialised", "autostart on"));
}

// The table runs with no server, so its "woke_up" row has no "advertise"; the check after the loop
// sets a server on port 41300 and expects "advertise 41300". An unknown event does nothing.
TEST_F(HomeFixture, SleepEventsAnnounceExitAndWakingRestartsDiscovery) {
  HomeStartup home(io.get_executor(), registry, services);
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"sleep", {"announceExit"}},
      {"woke_up",
       {"refreshNetworkState", "stopAdvertising", "stopBrowsing", "restartMulticast",
        "quickScan force"}},
      {"terminate_app", {"announceExit", "terminateWindow"}},
      {"something else", {}},
  };
  for (const auto& [event, expected] : cases) {
    discovery->calls.clear();
    spawnDetached(io, "a test's coroutine", home.handleSleepWake(event));
    runAll();
    EXPECT_EQ(discovery->calls, expected) << event;
  }
  // With the server running, waking also advertises again.
  host->server.setState(RunningServer{"Desk", 41300});
  discovery->calls.clear();
  spawnDetached(io, "a test's coroutine", home.handleSleepWake("woke_up"));
  runAll();
  EXPECT_THAT(discovery->calls, ::testing::Contains("advertise 41300"));
}

TEST_F(HomeFixture, NetworkChangesAfterTheFirstValueRestartDiscoveryOnce) {
  HomeStartup home(io.get_executor(), registry, services);
  auto watching = home.restartOnNetworkChange();
  runAll();
  EXPECT_TRUE(discovery->calls.empty()) << "the first value restarts nothing";
  // Three changes are set without running the context in between, so their requests gather before
  // a step starts: the generation reaches 3 with one step run.
  discovery->network.setState({{"192.168.1.5"}, true});
  discovery->network.setState({{"192.168.1.6"}, true});
  discovery->network.setState({{"192.168.1.7"}, true});
  runAll();
  // A restart step calls restartMulticast once, so counting that call counts steps.
  const auto restarts =
      std::count(discovery->calls.begin(), discovery->calls.end(), std::string("restartMulticast"));
  EXPECT_EQ(restarts, 1) << "requests before the first step ran share it";
  EXPECT_EQ(home.restarter().restartGeneration(), 3);
}

}  // namespace
}  // namespace qv::shell
