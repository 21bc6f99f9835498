/*
 * Runs smart and quick scans against a fake probe client and checks how many addresses they probe,
 * and how many at once per network. The tests steer the scans through the fake settings, scan list
 * and server, run each to its end on one io_context, then read the counters. These add up across
 * scans, so they are cleared before a new count.
 */
#include "discovery/scan_coordinator.hpp"

#include <gtest/gtest.h>

#include "discovery/tests/support/discovery_fakes.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::runToEnd;

class ScanFixture : public ::testing::Test {
 protected:
  ScanFixture()
      : env(std::make_shared<test::FakeEnvironment>()),
        probes(std::make_shared<test::FakeProbeClient>(io)),
        nearbyOwner(
            std::make_shared<NearbyDevicesNotifier>(io.get_executor(), env, probes, clock.clock())),
        nearby(*nearbyOwner),
        scans(nearby) {
    env->settingsState.multicastScan = false;
    env->settingsState.mdnsScan = false;
    env->settingsState.fullNetScan = true;
    // A probe that takes time is still in flight while others start, so the peak can reach the
    // full share.
    probes->delay = 1ms;
  }
  ~ScanFixture() override {
    nearby.dispose();
    test::settle(io);
  }

  // Declared first and so destroyed last: the probe client keeps a reference to it.
  asio::io_context io;
  test::FakeClock clock;
  std::shared_ptr<test::FakeEnvironment> env;
  std::shared_ptr<test::FakeProbeClient> probes;
  std::shared_ptr<NearbyDevicesNotifier> nearbyOwner;
  NearbyDevicesNotifier& nearby;
  ScanCoordinator scans;
};

// All networks are scanned at once, each with its share of min(85, max(1, 256 div n)).
TEST_F(ScanFixture, SmartScanSharesTheProbesAmongTheLocalNetworks) {
  // 256 div 3 is 85, 256 div 4 is 64 and 256 div 10 is 25; one network is capped at 85.
  for (const auto& [networks, share] : {std::pair{1, 85}, {3, 85}, {4, 64}, {10, 25}}) {
    SCOPED_TRACE(std::to_string(networks) + " networks");
    probes->infoCalls.clear();
    probes->maxPerNetwork.clear();
    env->scanList.clear();
    for (int n = 0; n < networks; ++n) {
      env->scanList.push_back("10.0." + std::to_string(n) + ".20");
      env->scanList.push_back("10.0." + std::to_string(n) + ".21");  // same /24: one scan
    }
    runToEnd(io, scans.smartScan(false, true));
    // A second scan of the same /24 would double the 253 to 506.
    EXPECT_EQ(probes->infoCalls.size(), static_cast<std::size_t>(253 * networks));
    ASSERT_EQ(probes->maxPerNetwork.size(), static_cast<std::size_t>(networks));
    for (const auto& [network, most] : probes->maxPerNetwork) EXPECT_EQ(most, share);
    // A flag left set would make the next round's scan do nothing.
    EXPECT_FALSE(nearby.state().scanningNow);
    EXPECT_TRUE(nearby.state().runningIps.empty());
  }
}

TEST_F(ScanFixture, AValidRangeReplacesTheSubnetScansAndAnInvalidOneFallsBack) {
  env->scanList = {"10.0.0.20"};
  // 300 - 256 is 44, and with both ends counted 44 - 5 + 1 makes 40 probes.
  env->settingsState.scanIpRange = "10.0.0.5-300";  // .5 to .44
  runToEnd(io, scans.smartScan(false, true));
  EXPECT_EQ(probes->infoCalls.size(), 40u);
  probes->infoCalls.clear();
  env->settingsState.scanIpRange = "10.0.0.5-10.9.0.0";  // too large: the /24 scan runs
  runToEnd(io, scans.smartScan(false, true));
  EXPECT_EQ(probes->infoCalls.size(), 253u);
  probes->infoCalls.clear();
  runToEnd(io, scans.smartScan(/*light=*/true, false));
  EXPECT_TRUE(probes->infoCalls.empty());  // a light scan never runs the /24 scans
}

TEST_F(ScanFixture, ScansDoNothingWhileTheServerIsStoppedOrAScanRuns) {
  env->scanList = {"10.0.0.20"};
  env->server.reset();
  runToEnd(io, scans.smartScan(false, true));
  runToEnd(io, scans.quickScan(true));
  env->server = RunningServer{"Here", 41288};
  // The server is back, so from here only this flag can hold the scans back.
  nearby.setScanning(true);
  runToEnd(io, scans.smartScan(false, true));
  runToEnd(io, scans.quickScan(true));
  EXPECT_TRUE(probes->infoCalls.empty());
}

}  // namespace
}  // namespace qv
