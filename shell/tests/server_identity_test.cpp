/*
 * Drives the server identity functions with steps that only record their calls, so the tests can
 * compare the exact sequence. The restart runs first, and what it answers, not what was entered,
 * is stored; a restart that throws or answers nothing ends the sequence there. `run` takes one
 * coroutine to its end on a fresh io_context and hands back its result or its exception.
 */
#include "shell/server_identity.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <stdexcept>

namespace qv::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records every step; the restart answers what a server would run under (the alias trimmed,
// a port out of range replaced), or fails like a port that cannot be bound.
struct Recorder {
  // One text for each step in call order, with the arguments as they arrived, so an untrimmed name
  // or a port out of range stays visible.
  std::vector<std::string> calls;
  bool failRestart = false;
  // The restart then answers no identity, which is a different outcome from `failRestart`, where
  // it throws.
  bool stillRunning = false;

  // The steps capture this recorder, so it must outlive the coroutine that uses them.
  ServerIdentitySteps steps() {
    ServerIdentitySteps s;
    s.restartWith = [this](std::string alias,
                           int port) -> asio::awaitable<std::optional<ServerIdentity>> {
      // Recorded before the outcome is chosen, so a restart that fails still leaves its line.
      calls.push_back("restart " + alias + " " + std::to_string(port));
      if (failRestart) throw std::runtime_error("Address already in use");
      if (stillRunning) co_return std::nullopt;
      // Trims spaces at both ends: " Desk " has its first letter at 1, giving "Desk ", whose last
      // letter at 3 gives a length of 4. A name of spaces alone finds no letter and becomes
      // "Computer", which also keeps `substr` from getting an invalid position.
      const auto first = alias.find_first_not_of(' ');
      alias = first == std::string::npos ? "Computer" : alias.substr(first);
      // Ports 1 to 65535 are kept; 0 and 70000, as used below, become 41288.
      co_return ServerIdentity{alias.substr(0, alias.find_last_not_of(' ') + 1),
                               port < 1 || port > 65535 ? 41288 : port};
    };
    s.storeAlias = [this](std::string alias) -> asio::awaitable<void> {
      calls.push_back("alias " + alias);
      co_return;
    };
    s.storePort = [this](std::int64_t port) -> asio::awaitable<void> {
      calls.push_back("port " + std::to_string(port));
      co_return;
    };
    s.storeNetwork = [this](NetworkSettings network) -> asio::awaitable<void> {
      calls.push_back("network " + std::to_string(network.port) + " " + network.multicastGroup);
      co_return;
    };
    s.clearNearbyDevices = [this] { calls.push_back("clear"); };
    s.restartMulticast = [this]() -> asio::awaitable<void> {
      calls.push_back("multicast");
      co_return;
    };
    s.startLightScan = [this] { calls.push_back("scan"); };
    return s;
  }
};

template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  auto result = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  // Rethrows what the coroutine threw, which is what the EXPECT_THROW checks rely on.
  return result.get();
}

SettingsState settingsNamed(std::string name, std::int64_t port = 41288) {
  SettingsState settings;
  settings.deviceName = std::move(name);
  settings.port = port;
  return settings;
}

TEST(ServerIdentity, RestartsFirstThenStoresWhatTheServerRunsUnder) {
  Recorder r;
  const auto used = run(applyServerIdentity(r.steps(), " Desk ", 70000));
  EXPECT_EQ(used, (ServerIdentity{"Desk", 41288}));
  // The restart line has doubled spaces because it gets the name as entered; the steps after it
  // get the trimmed name and the replaced port.
  EXPECT_THAT(r.calls, ElementsAre("restart  Desk  70000", "alias Desk", "port 41288", "clear",
                                   "multicast", "scan"));
}

// The network form is stored in one step after the restart, with the port the server took.
TEST(ServerIdentity, NetworkSettingsAreStoredTogetherWithThePortInUse) {
  Recorder r;
  NetworkSettings network;
  network.port = 0;
  network.multicastGroup = "239.1.2.3";
  const auto used = run(applyServerIdentity(r.steps(), "Desk", network));
  EXPECT_EQ(used, (ServerIdentity{"Desk", 41288}));
  // Port 0 went into the restart and 41288 is stored, while the multicast group is passed on
  // unchanged. One "network" step takes the place of the "port" step.
  EXPECT_THAT(r.calls, ElementsAre("restart Desk 0", "alias Desk", "network 41288 239.1.2.3",
                                   "clear", "multicast", "scan"));

  Recorder failing;
  failing.failRestart = true;
  EXPECT_THROW(run(applyServerIdentity(failing.steps(), "Desk", network)), std::runtime_error);
  EXPECT_THAT(failing.calls, ElementsAre("restart Desk 0"));
}

TEST(ServerIdentity, AFailedRestartStoresNothingAndReachesTheCaller) {
  Recorder r;
  r.failRestart = true;
  EXPECT_THROW(run(applyServerIdentity(r.steps(), "Desk", 80)), std::runtime_error);
  EXPECT_THAT(r.calls, ElementsAre("restart Desk 80"));
}

TEST(ServerIdentity, AServerStillRunningAfterTheStopStoresNothing) {
  Recorder r;
  r.stillRunning = true;
  // The missing identity is handed on to the caller, so it can be told from both success and an
  // exception.
  EXPECT_EQ(run(applyServerIdentity(r.steps(), "Desk", 5000)), std::nullopt);
  EXPECT_THAT(r.calls, ElementsAre("restart Desk 5000"));
}

TEST(ServerIdentity, RenameRunsOnlyForANewNonEmptyNameAndKeepsThePort) {
  struct Case {
    std::string entered;
    bool restarts;
  };
  // The current name is "Desk", so an empty entry and the same name again do nothing and answer
  // false.
  for (const Case& c : {Case{"", false}, Case{"Desk", false}, Case{"Studio", true}}) {
    Recorder r;
    EXPECT_EQ(run(renameThisDevice(r.steps(), settingsNamed("Desk", 5000), c.entered)), c.restarts)
        << c.entered;
    if (c.restarts) {
      // The port comes from the settings: 5000, not the 41288 that `settingsNamed` defaults to.
      EXPECT_THAT(r.calls, ElementsAre("restart Studio 5000", "alias Studio", "port 5000", "clear",
                                       "multicast", "scan"));
    } else {
      EXPECT_THAT(r.calls, IsEmpty()) << c.entered;
    }
  }
}

}  // namespace
}  // namespace qv::shell
