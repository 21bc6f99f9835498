/*
 * Exercises a NearbyDevicesNotifier from end to end: devices enter the list, move, get probed and
 * drop out, while fakes stand in for the clock, the environment and the probe client. A typical
 * test tells the fake client which devices answer, lists some, moves the clock by hand, runs a
 * coroutine to its end on the shared io_context, and then reads the calls and log lines the fakes
 * recorded. A device with no answer set behaves as a silent one, which is how failed checks are
 * produced. The recorded calls and lines add up across steps, so a test clears them before a step
 * it wants to count alone.
 */
#include "discovery/nearby_devices.hpp"

#include <gtest/gtest.h>

#include <set>

#include "discovery/tests/support/discovery_fakes.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::device;
using test::runToEnd;

// Fingerprints made of letters, so that changing the case gives a different string: the removal
// test relies on it.
const std::string kA(40, 'a');
const std::string kB(40, 'b');

// Pads the number with 'c' to 40 characters, the length of kA and kB: fp(12) is "12" and 38 times
// 'c'. Different numbers give different fingerprints, because the digits end at the first 'c'.
std::string fp(int i) {
  std::string out = std::to_string(i);
  return out + std::string(40 - out.size(), 'c');
}

class NearbyFixture : public ::testing::Test {
 protected:
  // The initializers use io and clock, so both must be declared above the members built from them;
  // members are built in the order of their declaration, not in the order written here.
  NearbyFixture()
      : env(std::make_shared<test::FakeEnvironment>()),
        probes(std::make_shared<test::FakeProbeClient>(io)),
        nearbyOwner(
            std::make_shared<NearbyDevicesNotifier>(io.get_executor(), env, probes, clock.clock())),
        nearby(*nearbyOwner) {}
  // Disposing comes first and the loop runs once more after it, so that handlers still queued run
  // while the fakes and the clock they may use exist.
  ~NearbyFixture() override {
    nearby.dispose();
    test::settle(io);
  }

  // Lists a device as if a probe had just verified it.
  void list(const Device& d) {
    nearby.upsertDevice(d);
    // Lets work queued by the upsert run before the caller looks at the list, the log or the
    // publish count.
    test::settle(io);
  }
  // Runs the tick and then a pass to its end. Together they probe a due device once, not twice:
  // the removal test counts exactly one call per pass.
  void heartbeat() {
    nearby.heartbeatTick();
    runToEnd(io, nearby.heartbeatPass());
    test::settle(io);
  }
  std::vector<std::string> listedIps() const {
    std::vector<std::string> out;
    for (const auto& d : nearby.listedDevices()) out.push_back(d.ip);
    return out;
  }

  // Destroyed last, since it is declared first: the notifier and the probe client, which were
  // given this loop, go before it.
  asio::io_context io;
  test::FakeClock clock;
  std::shared_ptr<test::FakeEnvironment> env;
  std::shared_ptr<test::FakeProbeClient> probes;
  std::shared_ptr<NearbyDevicesNotifier> nearbyOwner;
  NearbyDevicesNotifier& nearby;
};

TEST_F(NearbyFixture, UpsertAddsMovesAndReplacesWithOneLogLineAndUpdateEach) {
  int published = 0;
  // Subscribing does not call the watcher by itself: two upserts below bring the count to exactly
  // 2.
  auto watch = nearby.watch([&](const NearbyDevicesState&) { ++published; });

  list(device("192.168.1.5", kA, 41288, "Alpha"));
  list(device("192.168.1.9", kB, 41288, "Beta"));
  EXPECT_EQ(env->log, (std::vector<std::string>{"[TCP] Discovered Alpha, 192.168.1.5",
                                                "[TCP] Discovered Beta, 192.168.1.9"}));
  EXPECT_EQ(published, 2);

  // The same device again: nothing published, logged or dispatched, but its checks reset.
  clock.advance(40s);
  // Emptied so that a single line or update caused by the repeated upsert would show.
  env->log.clear();
  env->endpointUpdates.clear();
  list(device("192.168.1.5", kA, 41288, "Alpha"));
  EXPECT_EQ(published, 2);
  EXPECT_TRUE(env->log.empty());
  EXPECT_TRUE(env->endpointUpdates.empty());
  // The quiet upsert still moves the time of the last check forward by the 40 s. Without that the
  // device would count as unchecked for longer than the 30 s after which a heartbeat probes it.
  EXPECT_EQ(nearby.presenceOf(kA)->lastCheck, clock.now);

  // A known fingerprint from another address moves: the old key goes, the new one replaces
  // the device listed there in place.
  list(device("192.168.1.9", kA, 41288, "Alpha"));
  // Two listed devices have become one: kA left .5 and took over .9, and kB is gone from there
  // without a removal line of its own.
  EXPECT_EQ(listedIps(), (std::vector<std::string>{"192.168.1.9"}));
  EXPECT_EQ(nearby.deviceAt("192.168.1.9")->fingerprint, kA);
  EXPECT_EQ(env->log,
            (std::vector<std::string>{"[TCP] Updated Alpha, 192.168.1.5 => 192.168.1.9"}));
  EXPECT_EQ(env->endpointUpdates, (std::vector<std::string>{kA + " 192.168.1.9:41288"}));

  // A new fingerprint where a device is listed replaces it as a discovery.
  list(device("192.168.1.9", kB, 41300, "Beta"));
  EXPECT_EQ(env->log.back(), "[TCP] Discovered Beta, 192.168.1.9");
  // The port differs from the 41288 used before, which shows that the whole record was replaced
  // and not just its fingerprint.
  EXPECT_EQ(nearby.deviceAt("192.168.1.9")->port, 41300);

  // The same fingerprint and address with a new port is an update.
  list(device("192.168.1.9", kB, 41301, "Beta"));
  EXPECT_EQ(env->log.back(), "[TCP] Updated Beta, 192.168.1.9");
}

// The devices pages show the published map as it iterates: first listed first, whatever
// the addresses.
TEST_F(NearbyFixture, ThePublishedDevicesKeepTheOrderTheyWereFirstListedIn) {
  // Reads the map in the published state and not listedDevices(), because the iteration order of
  // that map is what is under test.
  const auto publishedIps = [this] {
    std::vector<std::string> out;
    for (const auto& [ip, d] : nearby.state().devices) out.push_back(ip);
    return out;
  };
  list(device("192.168.1.20", kA));
  list(device("192.168.1.5", kB));
  list(device("192.168.1.13", fp(1)));
  EXPECT_EQ(publishedIps(),
            (std::vector<std::string>{"192.168.1.20", "192.168.1.5", "192.168.1.13"}));
  // A move to a free address comes last; a move onto a listed address takes its place.
  list(device("192.168.1.30", kA));
  EXPECT_EQ(publishedIps(),
            (std::vector<std::string>{"192.168.1.5", "192.168.1.13", "192.168.1.30"}));
  // fp(1) was listed at .13. Its old key goes, and .5 keeps its first place in the order although
  // it now holds another device.
  list(device("192.168.1.5", fp(1)));
  EXPECT_EQ(publishedIps(), (std::vector<std::string>{"192.168.1.5", "192.168.1.30"}));
  EXPECT_EQ(nearby.state().devices.at("192.168.1.5").fingerprint, fp(1));
  // Removing and listing again does not bring the old place back: .5 was first and now comes after
  // .30.
  ASSERT_TRUE(nearby.removeDeviceByIp("192.168.1.5"));
  list(device("192.168.1.5", kB));
  EXPECT_EQ(publishedIps(), (std::vector<std::string>{"192.168.1.30", "192.168.1.5"}));
}

TEST_F(NearbyFixture, RemovalByIpComparesTheExpectedFingerprintIgnoringCase) {
  list(device("192.168.1.5", kA));
  // The entry holds kA, so an exit that names kB must leave it alone and write the line checked
  // next.
  EXPECT_FALSE(nearby.removeDeviceByIp("192.168.1.5", kB));
  EXPECT_EQ(env->log.back(),
            "[UDP] Ignored exit announcement from 192.168.1.5 with mismatched fingerprint");
  std::string upper = kA;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(nearby.removeDeviceByIp("192.168.1.5", upper));
  EXPECT_TRUE(nearby.listedDevices().empty());
  // The presence record goes together with the listing, so a device that comes back starts without
  // old sightings or failures.
  EXPECT_EQ(nearby.presenceOf(kA), nullptr);
  EXPECT_FALSE(nearby.removeDeviceByIp("192.168.1.5"));
}

// One failed check removes a device seen only by probes; a device still announcing itself
// survives one and goes at the second; one not heard of for 600 s goes without a probe.
TEST_F(NearbyFixture, HeartbeatRemovalRules) {
  struct Case {
    const char* name;
    std::optional<std::chrono::seconds> udpAgo;  // a UDP sighting this long before the pass
    std::chrono::seconds idle;                   // time since the verified contact
    std::vector<std::size_t> probesPerPass;      // of this device, pass by pass
    // Read with the same index as probesPerPass, so the two vectors of a case need the same
    // length.
    std::vector<bool> listedAfterPass;
    // Empty when the device stays or is dropped without a removal line.
    std::optional<std::string> removalLine;
  };
  const std::string removed1 =
      "[TCP] Removed Peer 192.168.1.5, 192.168.1.5 after 1 failed heartbeat checks";
  const std::string removed2 =
      "[TCP] Removed Peer 192.168.1.5, 192.168.1.5 after 2 failed heartbeat checks";
  // In "announcing" the sighting falls 81 s after the listing and the first pass at 181 s, so the
  // sighting is 100 s old. The second pass comes at 362 s with a sighting 281 s old, which still
  // earned the device its second chance.
  const Case cases[] = {
      {"probes only", std::nullopt, 31s, {1}, {false}, removed1},
      {"announcing", 100s, 181s, {1, 1}, {true, false}, removed2},
      {"silent for 601 s", std::nullopt, 601s, {0}, {false}, std::nullopt},
      {"checked 10 s ago", std::nullopt, 10s, {0}, {true}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nearby.clearDevices();
    env->log.clear();
    // No answer is set for this address, so each probe of it fails.
    list(device("192.168.1.5", kA));
    clock.advance(c.idle);
    if (c.udpAgo) {
      // Steps back to date the sighting and then forward again, so the pass still happens at the
      // full idle time after the listing.
      clock.advance(-*c.udpAgo);
      nearby.markPresence(kA, PresenceSource::udp);
      clock.advance(*c.udpAgo);
    }
    for (std::size_t pass = 0; pass < c.probesPerPass.size(); ++pass) {
      probes->infoCalls.clear();
      // One second more than the 180 s a device with passive sightings may go unchecked, so it is
      // due again in this pass.
      if (pass > 0) clock.advance(181s);
      heartbeat();
      EXPECT_EQ(probes->infoCalls.size(), c.probesPerPass[pass]) << "pass " << pass;
      EXPECT_EQ(!nearby.listedDevices().empty(), c.listedAfterPass[pass]) << "pass " << pass;
    }
    if (c.removalLine) {
      EXPECT_EQ(env->countLog(*c.removalLine), 1u);
    } else {
      // The last line is still the one from listing the device, so the silent device left without
      // a line.
      EXPECT_TRUE(env->log.empty() || env->log.back().starts_with("[TCP] Discovered"));
    }
  }
}

TEST_F(NearbyFixture, DueRulesDependOnPassiveSightings) {
  struct Case {
    const char* name;
    bool sighting;
    std::chrono::seconds sinceCheck;
    bool probed;
  };
  // Both limits are inclusive: a check is due at exactly 30 s without a sighting, and at exactly
  // 180 s with one.
  const Case cases[] = {
      {"no sighting, 29 s", false, 29s, false},
      {"no sighting, 30 s", false, 30s, true},
      {"sighting, 179 s", true, 179s, false},
      {"sighting, 180 s", true, 180s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nearby.clearDevices();
    probes->answer(device("192.168.1.5", kA));
    list(device("192.168.1.5", kA));
    clock.advance(c.sinceCheck);
    // The sighting is made at the moment of the pass, yet at 180 s the probe still goes out:
    // hearing from a device delays its check but does not replace it.
    if (c.sighting) nearby.markPresence(kA, PresenceSource::udp);
    probes->infoCalls.clear();
    heartbeat();
    EXPECT_EQ(probes->infoCalls.size(), c.probed ? 1u : 0u);
  }
}

TEST_F(NearbyFixture, APassProbesSuspectsFirstThenDueDevicesUpToItsLimit) {
  for (int i = 1; i <= 12; ++i) {
    const auto d = device("192.168.1." + std::to_string(i), fp(i));
    probes->answer(d);
    list(d);
  }
  clock.advance(31s);
  // Three devices lost from multicast DNS become suspects (the third by address and port).
  auto pass = [this] { runToEnd(io, nearby.heartbeatPass()); };
  // With an empty address and port 0 the fingerprint alone has to find the device.
  nearby.markDeviceLost(fp(10), "", 0);
  pass();
  nearby.markDeviceLost(fp(11), "", 0);
  pass();
  probes->infoCalls.clear();
  // Makes all twelve devices due once more. The passes above have dealt with .10 and .11, so .12
  // will be the one suspect in the last pass.
  clock.advance(31s);
  nearby.markDeviceLost("no-such-fingerprint", "192.168.1.12", 41288);
  pass();
  test::settle(io);
  // The list below is written for a limit of 8: one suspect, .12, and then seven due devices, .1
  // to .7 in the order they were listed. The remaining four wait for a later pass.
  ASSERT_EQ(heartbeatLimit(), 8);
  EXPECT_EQ(probes->infoCalls,
            (std::vector<std::string>{"192.168.1.12", "192.168.1.1", "192.168.1.2", "192.168.1.3",
                                      "192.168.1.4", "192.168.1.5", "192.168.1.6", "192.168.1.7"}));
  EXPECT_LE(probes->maxInFlight, 8);
  EXPECT_TRUE(nearby.suspects().empty());  // all of them answered
}

TEST_F(NearbyFixture, HeartbeatProbesNothingWhileScanningStoppedOrHidden) {
  list(device("192.168.1.5", kA));
  // Past the 30 s limit, so the device is due and a missing probe must come from the condition
  // being tested.
  clock.advance(31s);
  struct Case {
    const char* name;
    bool scanning;
    bool server;
    bool discoverable;
  };
  // Each case changes one condition and leaves the other two in the state that allows probing, so
  // each is shown to be enough by itself.
  for (const Case c :
       {Case{"scanning", true, true, true}, Case{"server stopped", false, false, true},
        Case{"not discoverable", false, true, false}}) {
    SCOPED_TRACE(c.name);
    nearby.setScanning(c.scanning);
    env->server =
        c.server ? std::optional<RunningServer>(RunningServer{"Here", 41288}) : std::nullopt;
    nearby.setDiscoverable(c.discoverable);
    heartbeat();
    EXPECT_TRUE(probes->infoCalls.empty());
    // A pass that is held back must not count as a failed check: the device stays listed.
    EXPECT_EQ(nearby.listedDevices().size(), 1u);
  }
}

TEST_F(NearbyFixture, ClearDuringAPassLetsTheAnsweringDevicesBackIn) {
  // Keeps the probes in flight long enough for the list to be cleared between sending and
  // answering.
  probes->delay = 5ms;
  probes->answer(device("192.168.1.5", kA));
  list(device("192.168.1.5", kA));
  list(device("192.168.1.6", kB));
  clock.advance(31s);
  nearby.heartbeatTick();
  test::settle(io);
  // Both devices are taken off the list while the pass is under way. The answer from .5 lists it
  // again; .6 is silent and stays away.
  nearby.clearDevices();
  runToEnd(io, nearby.heartbeatPass());
  EXPECT_EQ(listedIps(), (std::vector<std::string>{"192.168.1.5"}));
}

TEST_F(NearbyFixture, HellosAreSharedReusedForFiveSecondsAndCheckedAgainstTheListing) {
  probes->delay = 2ms;
  probes->answer(device("192.168.1.5", kA));
  std::optional<Device> first;
  asio::co_spawn(io, nearby.sendHello("192.168.1.5", 41288, kA),
                 [&first](std::exception_ptr, std::optional<Device> d) { first = d; });
  test::settle(io);  // the first hello is in flight now
  // Joins the hello already in flight instead of sending its own: both callers get a device from a
  // single recorded call.
  const auto second = runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kA));
  // The first caller's completion handler may still be queued when the second one returns, and it
  // is what fills `first`.
  test::settle(io);
  EXPECT_TRUE(first.has_value());
  EXPECT_TRUE(second.has_value());
  EXPECT_EQ(probes->helloCalls.size(), 1u);

  clock.advance(3s);
  EXPECT_TRUE(runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kA)).has_value());
  EXPECT_EQ(probes->helloCalls.size(), 1u);
  // The reused answer is compared with the fingerprint this caller expects. On a mismatch the
  // caller gets nothing, and no new hello goes out to settle the question.
  EXPECT_FALSE(runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kB)).has_value());
  EXPECT_EQ(env->log.back(),
            "[TCP] Ignored cached device fingerprint mismatch from 192.168.1.5: "
            "expected " +
                kB + ", got " + kA);
  EXPECT_EQ(probes->helloCalls.size(), 1u);

  // Now 6 s after the hello was sent, but 3 s after it was last reused. A new one goes out, so
  // reuse does not extend the five seconds.
  clock.advance(3s);
  EXPECT_TRUE(runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kA)).has_value());
  EXPECT_EQ(probes->helloCalls.size(), 2u);
}

// A hello tells the peer this device's name (the probe client writes the running server's
// alias into its body when it sends): after a rename the next hello goes out at once, and the
// reuse holds again while the name stays.
TEST_F(NearbyFixture, ARenameEndsTheHelloReuseSoPeersHearTheNewNameAtOnce) {
  probes->answer(device("192.168.1.5", kA));
  ASSERT_TRUE(runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kA)).has_value());
  ASSERT_EQ(probes->helloCalls.size(), 1u);

  // The steps here stay within 5 s in total, so age cannot be what ends the reuse: a new hello
  // must come from the changed name.
  clock.advance(1s);
  env->server->alias = "Studio";
  EXPECT_TRUE(runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kA)).has_value());
  EXPECT_EQ(probes->helloCalls.size(), 2u) << "sent under the new name";

  clock.advance(1s);
  EXPECT_TRUE(runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kA)).has_value());
  EXPECT_EQ(probes->helloCalls.size(), 2u) << "the same name: reused";

  // Without a running server the hello carries the stored name.
  env->server.reset();
  env->settingsState.deviceName = "Attic";
  clock.advance(1s);
  runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kA));
  EXPECT_EQ(probes->helloCalls.size(), 3u);
}

// After a new name, every device listed before hears it, even one greeted a moment ago.
TEST_F(NearbyFixture, AGreetingSaysHelloToEachDeviceGivenUnderTheNewName) {
  probes->answer(device("192.168.1.5", kA));
  probes->answer(device("192.168.1.6", kB));
  // An answered hello also lists the device, which is why two devices are listed below although
  // one was added by hand.
  ASSERT_TRUE(runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kA)).has_value());
  list(device("192.168.1.6", kB));
  // Taken before the list is cleared: greet() gets its targets from its argument, not from the
  // current listing.
  const auto before = nearby.listedDevices();
  ASSERT_EQ(before.size(), 2u);

  env->server->alias = "Studio";
  nearby.clearDevices();
  runToEnd(io, nearby.greet(before));
  // The first entry is the hello sent at the start under the old name; the other two come from the
  // greeting. The answers put both devices back on the list.
  EXPECT_EQ(probes->helloCalls, (std::vector<std::string>{"192.168.1.5:41288", "192.168.1.5:41288",
                                                          "192.168.1.6:41288"}));
  EXPECT_EQ(listedIps(), (std::vector<std::string>{"192.168.1.5", "192.168.1.6"}));

  nearby.setDiscoverable(false);
  runToEnd(io, nearby.greet(before));
  EXPECT_EQ(probes->helloCalls.size(), 3u) << "hidden: no hello";
}

TEST_F(NearbyFixture, HellosGoOnlyToPrivateHostAddresses) {
  for (const char* ip : {"127.0.0.1", "224.0.0.192", "255.255.255.255", "0.0.0.0", "8.8.8.8",
                         "192.168.1.255", "169.254.1.1", "not an address"}) {
    SCOPED_TRACE(ip);
    // An answer stands ready for each address, so an empty result comes from refusing the address
    // and not from a silent peer.
    probes->answer(device(ip, kA));
    EXPECT_FALSE(runToEnd(io, nearby.sendHello(ip, 41288, kA)).has_value());
  }
  EXPECT_TRUE(probes->helloCalls.empty());
  EXPECT_TRUE(nearby.listedDevices().empty());
}

TEST_F(NearbyFixture, TablesGrownByOutsideInputStayBounded) {
  // Goes 200 fingerprints past the limit, none of them belonging to a listed device.
  for (std::size_t i = 0; i < kMaxPresenceRecords + 200; ++i) {
    nearby.markPresence("fingerprint-" + std::to_string(i), PresenceSource::udp);
  }
  std::size_t records = 0;
  for (std::size_t i = 0; i < kMaxPresenceRecords + 200; ++i) {
    records += nearby.presenceOf("fingerprint-" + std::to_string(i)) != nullptr;
  }
  // An upper bound and not an exact count, so making room may drop more than one record at a time.
  EXPECT_LE(records, kMaxPresenceRecords);
  // The last fingerprint added must have survived: room is made by dropping others, not by
  // refusing the newcomer.
  EXPECT_NE(nearby.presenceOf("fingerprint-" + std::to_string(kMaxPresenceRecords + 199)), nullptr);
}

TEST_F(NearbyFixture, QuickCheckIsThrottledUnlessForcedAndDropsSilentDevices) {
  probes->answer(device("192.168.1.5", kA));
  list(device("192.168.1.5", kA));
  list(device("192.168.1.6", kB));
  env->log.clear();
  runToEnd(io, nearby.quickCheck(false));
  EXPECT_EQ(probes->infoCalls.size(), 2u);
  // One failed quick check is enough to drop .6, which has no answer set.
  EXPECT_EQ(listedIps(), (std::vector<std::string>{"192.168.1.5"}));
  EXPECT_TRUE(env->log.empty());  // removed without a line

  clock.advance(10s);
  // 10 s after the first check an unforced one does nothing, while the forced one below goes ahead
  // and probes the one device left.
  runToEnd(io, nearby.quickCheck(false));
  EXPECT_EQ(probes->infoCalls.size(), 2u);
  runToEnd(io, nearby.quickCheck(true));
  EXPECT_EQ(probes->infoCalls.size(), 3u);
  // 21 s after the forced check, which is long enough for an unforced one to run again.
  clock.advance(21s);
  runToEnd(io, nearby.quickCheck(false));
  EXPECT_EQ(probes->infoCalls.size(), 4u);
}

TEST_F(NearbyFixture, ASecondQuickCheckWaitsForTheRunningOne) {
  probes->delay = 2ms;
  list(device("192.168.1.5", kA));
  probes->answer(device("192.168.1.5", kA));
  bool firstDone = false;
  asio::co_spawn(io, nearby.quickCheck(true),
                 [&firstDone](std::exception_ptr) { firstDone = true; });
  test::settle(io);
  ASSERT_FALSE(firstDone);
  // Although forced, this call starts no round of its own: it returns once the running check is
  // done, and one probe serves both callers.
  runToEnd(io, nearby.quickCheck(true));
  EXPECT_TRUE(firstDone);
  EXPECT_EQ(probes->infoCalls.size(), 1u);
}

TEST_F(NearbyFixture, SubnetScanProbesEveryOtherHostOfItsNetwork) {
  probes->delay = 1ms;
  probes->answer(device("192.168.1.77", kA));
  runToEnd(io, nearby.scanNetwork({"192.168.1.30"}, "192.168.1.20", 41288, std::nullopt));
  const std::set<std::string> probed(probes->infoCalls.begin(), probes->infoCalls.end());
  EXPECT_EQ(probes->infoCalls.size(), 252u);  // .1 to .254 without .20 and the excluded .30
  // As many different addresses as calls, so no host was probed twice.
  EXPECT_EQ(probed.size(), 252u);
  EXPECT_FALSE(probed.count("192.168.1.20") || probed.count("192.168.1.0") ||
               probed.count("192.168.1.255") || probed.count("192.168.1.30"));
  // Exactly 85, not just at most: with 252 hosts and answers that take 1 ms the scan does reach
  // its limit on parallel probes.
  EXPECT_EQ(probes->maxInFlight, 85);
  EXPECT_EQ(listedIps(), (std::vector<std::string>{"192.168.1.77"}));
  EXPECT_TRUE(nearby.state().runningIps.empty());
}

TEST_F(NearbyFixture, SubnetScanWithEveryHostKnownProbesOnlyItself) {
  std::set<std::string> excluded;
  // Shuts out the whole /24, the scanning address .20 included. The scan then falls back to that
  // one address instead of having nothing to probe.
  for (int i = 1; i <= 254; ++i) excluded.insert("10.0.0." + std::to_string(i));
  runToEnd(io, nearby.scanNetwork(excluded, "10.0.0.20", 41288, std::nullopt));
  EXPECT_EQ(probes->infoCalls, (std::vector<std::string>{"10.0.0.20"}));
  EXPECT_TRUE(nearby.listedDevices().empty());
}

TEST_F(NearbyFixture, RangeScanSkipsNetworkAndBroadcastAddressesAndFallsBackWhenEmpty) {
  // Crosses from one /24 into the next: five addresses up to .254, then .255 and .0 are skipped,
  // then five more from 2.1.
  EXPECT_TRUE(runToEnd(io, nearby.scanRange({}, 41288, "192.168.1.250-192.168.2.5")));
  EXPECT_EQ(probes->infoCalls,
            (std::vector<std::string>{"192.168.1.250", "192.168.1.251", "192.168.1.252",
                                      "192.168.1.253", "192.168.1.254", "192.168.2.1",
                                      "192.168.2.2", "192.168.2.3", "192.168.2.4", "192.168.2.5"}));
  probes->infoCalls.clear();
  // False means there was nothing to scan. Here the one address of the range is excluded; below, a
  // range runs backwards, and one of 131,073 addresses is turned down as a whole rather than cut
  // short.
  EXPECT_FALSE(runToEnd(io, nearby.scanRange({"192.168.1.7"}, 41288, "192.168.1.7-7")));
  EXPECT_FALSE(runToEnd(io, nearby.scanRange({}, 41288, "192.168.1.10-5")));
  EXPECT_FALSE(runToEnd(io, nearby.scanRange({}, 41288, "10.0.0.0-10.2.0.0")));
  EXPECT_TRUE(probes->infoCalls.empty());
}

TEST_F(NearbyFixture, SavedDevicesProbeTheFirstEntryOfEachAddressNotListed) {
  auto trusted = [](const std::string& ip, const std::string& fingerprint) {
    FavoriteDevice f;
    f.ip = ip;
    f.fingerprint = fingerprint;
    f.port = 41288;
    return f;
  };
  list(device("192.168.1.9", fp(9)));
  probes->answer(device("192.168.1.5", kA));
  // Of the two entries for .5 the kA one comes first and is the one used, and .9 is skipped
  // because it is listed. That leaves .5 and .6.
  runToEnd(io,
           nearby.probeSavedDevices({trusted("192.168.1.5", kA), trusted("192.168.1.5", kB),
                                     trusted("192.168.1.9", fp(9)), trusted("192.168.1.6", kB)}));
  // Compared as a set because the order of the probes is not part of the rule; the count after it
  // rules out repeats.
  const std::set<std::string> probed(probes->infoCalls.begin(), probes->infoCalls.end());
  EXPECT_EQ(probed, (std::set<std::string>{"192.168.1.5", "192.168.1.6"}));
  EXPECT_EQ(probes->infoCalls.size(), 2u);
  EXPECT_TRUE(nearby.deviceAt("192.168.1.5").has_value());
}

TEST_F(NearbyFixture, NoProbeWrapperSendsAnythingWhileHidden) {
  // Set before any call, and both call records start empty, so the two checks at the end cover
  // each of the entry points tried in between.
  nearby.setDiscoverable(false);
  list(device("192.168.1.5", kA));
  EXPECT_FALSE(runToEnd(io, nearby.probeInfo("192.168.1.5", 41288, std::nullopt)).has_value());
  EXPECT_FALSE(runToEnd(io, nearby.checkDevice("192.168.1.5", 41288, kA)).second.has_value());
  EXPECT_FALSE(runToEnd(io, nearby.sendHello("192.168.1.5", 41288, kA)).has_value());
  runToEnd(io, nearby.quickCheck(true));
  runToEnd(io, nearby.scanNetwork({}, "192.168.1.20", 41288, std::nullopt));
  EXPECT_TRUE(probes->infoCalls.empty());
  EXPECT_TRUE(probes->helloCalls.empty());
}

}  // namespace
}  // namespace qv
