/*
 * Checks how overlapping discovery restart requests are merged, and what one restart step does.
 * The DiscoveryRestarter tests spawn requests on an io_context they drive by hand; a counting step
 * that can stop at a gate lets them add requests while step 1 is running, and each request's
 * completion writes its outcome into a Caller. The last test runs restartDiscoveryStep against a
 * fake discovery port and compares the recorded calls.
 */
#include "shell/discovery_restart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <stdexcept>

#include "platform/async/one_shot_event.hpp"
#include "shell/tests/support/fake_discovery.hpp"

namespace qv::shell {
namespace {

using ::testing::ElementsAre;

// A restart step that blocks on a gate the test opens, and fails on chosen step numbers.
struct GatedStep {
  explicit GatedStep(asio::io_context& io) : gate(io.get_executor()) {}
  asio::awaitable<void> operator()() {
    const int number = ++started;
    if (holdFirst && number == 1) {
      co_await gate.wait();
    }
    // Counted before the throw, so a failed step counts as finished too.
    ++finished;
    if (number == failOn) throw std::runtime_error("step " + std::to_string(number) + " failed");
  }
  OneShotEvent gate;
  bool holdFirst = true;
  int failOn = 0;
  int started = 0;
  int finished = 0;
};

struct Caller {
  bool done = false;
  std::string error;
  // -1 means the request has not completed; 0 would mean it completed before a step finished.
  int stepsSeenAtEnd = -1;
};

void request(asio::io_context& io, DiscoveryRestarter& restarter, GatedStep& step, Caller& caller) {
  asio::co_spawn(io, restarter.restartDiscovery(), [&](std::exception_ptr e) {
    caller.done = true;
    caller.stepsSeenAtEnd = step.finished;
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        caller.error = ex.what();
      }
    }
  });
}

// Step 1 is held while a, b and c ask again. Opening the gate lets step 1 end and a single step 2
// serve them, so four requests give two steps, and first waits for step 2 as well.
TEST(DiscoveryRestarter, RequestsDuringAStepCauseExactlyOneMoreAndAllCompleteTogether) {
  asio::io_context io;
  GatedStep step(io);
  DiscoveryRestarter restarter(io.get_executor(), std::ref(step));
  Caller first, a, b, c;
  request(io, restarter, step, first);
  // poll() runs what is ready and returns, which leaves step 1 suspended at the gate.
  io.poll();
  ASSERT_EQ(step.started, 1);
  for (auto* caller : {&a, &b, &c}) request(io, restarter, step, *caller);
  io.poll();
  EXPECT_EQ(step.started, 1);
  EXPECT_FALSE(first.done);
  step.gate.set();
  io.run();
  EXPECT_EQ(step.started, 2);
  for (auto* caller : {&first, &a, &b, &c}) {
    EXPECT_TRUE(caller->done);
    EXPECT_EQ(caller->error, "");
    EXPECT_EQ(caller->stepsSeenAtEnd, 2) << "a caller completed before the last step";
  }
  EXPECT_FALSE(restarter.running());
  // The generation counts requests, not steps: 4 requests, 2 steps.
  EXPECT_EQ(restarter.restartGeneration(), 4);
}

// The home start-up may go (at exit) while a restart step runs: its callers still complete.
TEST(DiscoveryRestarter, ARestarterGoneDuringAStepStillAnswersItsCaller) {
  asio::io_context io;
  GatedStep step(io);
  auto restarter = std::make_unique<DiscoveryRestarter>(io.get_executor(), std::ref(step));
  Caller caller;
  request(io, *restarter, step, caller);
  io.poll();
  ASSERT_EQ(step.started, 1);
  // The restarter is destroyed while its step is suspended at the gate. The step itself lives in
  // the test, passed by std::ref, so it can still resume.
  restarter.reset();
  step.gate.set();
  io.run();
  EXPECT_TRUE(caller.done);
  EXPECT_EQ(step.started, 1);
}

TEST(DiscoveryRestarter, AFailedStepSupersededByASuccessfulOneReportsSuccess) {
  asio::io_context io;
  GatedStep step(io);
  step.failOn = 1;
  DiscoveryRestarter restarter(io.get_executor(), std::ref(step));
  Caller first, later;
  request(io, restarter, step, first);
  io.poll();
  // Spawned before the gate opens, so this request is pending when step 1 fails; step 2 then runs
  // for both callers and its success is what they get.
  request(io, restarter, step, later);
  step.gate.set();
  io.run();
  EXPECT_EQ(step.started, 2);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(later.error, "");
}

TEST(DiscoveryRestarter, AFailureWithNothingPendingReachesTheCallersAndALaterRequestStartsAgain) {
  asio::io_context io;
  GatedStep step(io);
  step.holdFirst = false;
  step.failOn = 1;
  DiscoveryRestarter restarter(io.get_executor(), std::ref(step));
  Caller first;
  request(io, restarter, step, first);
  io.run();
  EXPECT_EQ(first.error, "step 1 failed");
  EXPECT_FALSE(restarter.running());

  // run() leaves the context stopped once it is out of work; without restart() the second run()
  // would return at once.
  io.restart();
  Caller second;
  request(io, restarter, step, second);
  io.run();
  EXPECT_EQ(step.started, 2);
  EXPECT_EQ(second.error, "");
}

struct StepCase {
  const char* name;
  bool multicastOn;
  std::optional<int> serverPort;
  bool discoverable;
  bool mdnsScan;
  std::vector<std::string> calls;
};

// Each row starts with the two stops and the multicast restart. Advertising and browsing follow
// when a server port, discoverable and mdnsScan are all there.
TEST(RestartDiscoveryStep, FollowsTheListenerServerAndSettings) {
  const std::vector<StepCase> cases = {
      {"all on",
       true,
       41288,
       true,
       true,
       {"stopAdvertising", "stopBrowsing", "restartMulticast", "advertise 41288", "startBrowsing"}},
      {"listener stays off",
       false,
       41288,
       true,
       true,
       {"stopAdvertising", "stopBrowsing", "restartMulticast", "quickCheck", "advertise 41288",
        "startBrowsing"}},
      {"server stopped",
       true,
       std::nullopt,
       true,
       true,
       {"stopAdvertising", "stopBrowsing", "restartMulticast"}},
      {"not discoverable",
       true,
       41288,
       false,
       true,
       {"stopAdvertising", "stopBrowsing", "restartMulticast"}},
      {"mdns off",
       true,
       41288,
       true,
       false,
       {"stopAdvertising", "stopBrowsing", "restartMulticast"}},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    testing::FakeDiscovery discovery;
    discovery.multicastOn = c.multicastOn;
    discovery.isDiscoverable = c.discoverable;
    RestartInputs inputs{[&] { return c.serverPort; }, [&] { return c.mdnsScan; }};
    asio::co_spawn(io, restartDiscoveryStep(discovery, inputs), [](std::exception_ptr e) {
      // Rethrowing makes an error in the step come out of io.run() and fail the test instead of
      // being lost.
      if (e) std::rethrow_exception(e);
    });
    io.run();
    EXPECT_EQ(discovery.calls, c.calls) << c.name;
  }
}

}  // namespace
}  // namespace qv::shell
