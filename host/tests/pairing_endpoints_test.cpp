// The discovery and pairing routes on a real server on a loopback port, driven by a real
// TLS client that presents generated certificates.

#include "host/pairing_endpoints.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <functional>
#include <future>
#include <thread>

#include "platform/http/router.hpp"
#include "platform/http/serve_connection.hpp"
#include "platform/protocol/routes.hpp"
#include "support/host_test_support.hpp"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

// Throws when the body is not a JSON object with a string "message", so a reply of another shape
// fails the test loudly.
std::string message(const Reply& reply) {
  return std::string(boost::json::parse(reply.body).as_object().at("message").as_string());
}

// The defaults make a record the host accepts, so a case changes just the field it is about.
// `port` is 64 bits wide so that values out of range can be sent as they are.
std::string registerJson(const TestIdentity& id, std::int64_t port = 5000,
                         std::string version = "L10", std::string alias = "Laptop") {
  return toJson(RegisterDto{alias, "Linux", DeviceType::linux, id.fingerprint, port, version});
}

// The `pairId` sent here ends up as the stored device's `pairId`, while the one in the host's
// reply becomes that device's `id`. The record is built by parsing `registerJson`, which keeps the
// two requests alike.
std::string pairJson(const TestIdentity& id, std::string alias = "Laptop",
                     std::string pairId = "issued-to-host") {
  return toJson(PairDto{fromJson<RegisterDto>(registerJson(id, 5000, "L10", alias)), pairId});
}

// Polls every 5 ms and asks once more after the deadline, so a slow last sleep does not turn a met
// condition into a failure. `pred` may run many times and should have no side effects.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// Starts a new host for each test, so rate limits, trusted devices and log lines do not carry
// over. Helpers that touch the controller go through the host's loop; requests come from the
// test's thread or from an async one.
class PairingServer : public ::testing::Test {
 protected:
  PairingServer() = default;
  // With the decision limit waited out on `clock`.
  explicit PairingServer(SteppedClock::Duration limit)
      : host(PairingEndpoints::Options{limit, &RateLimiter::Clock::now, clock.delay()}) {}
  void SetUp() override { ASSERT_TRUE(host.startOnFreePort("Host")); }

  // A null `client` connects without a certificate.
  Reply pair(const TestIdentity* client, const std::string& body) {
    return httpsRequest(host.port, "POST", std::string(route::kPair), body, client);
  }
  // The body is copied but `client` stays a pointer, so the identity must outlive the request. The
  // future's destructor waits for the request, so a test has to let a held pairing end or it would
  // hang.
  std::future<Reply> pairAsync(const TestIdentity* client, std::string body) {
    return std::async(std::launch::async, [this, client, body] { return pair(client, body); });
  }
  // A request counts as pending for as long as the server state holds its response handler.
  bool pending() {
    auto state = host.state();
    return state && state->pairResponseHandler != nullptr;
  }
  // A decision from elsewhere than the approval page.
  void respond(bool decision) {
    host.onLoopSync([&] {
      host.controller->pairingEndpoints().respondToPairRequest(decision);
      return 0;
    });
  }

  SteppedClock clock;  // before the host, whose loop waits on it
  HostFixture host;
};

TEST_F(PairingServer, InfoDescribesTheHostAndSelfDiscoveryWins) {
  auto reply = httpsRequest(host.port, "GET", std::string(route::kInfo));
  ASSERT_EQ(reply.status, 200);
  EXPECT_THAT(std::string(*http::findHeader(reply.headers, "content-type")),
              HasSubstr("application/json"));
  auto dto = fromJson<RegisterDto>(reply.body);
  // The port comes from the running server, since each test gets a free one.
  EXPECT_EQ(dto, (RegisterDto{"Host", "Windows", DeviceType::windows, hostIdentity().fingerprint,
                              host.port, "L10"}));

  // Its own fingerprint answers 412 even when the device is not discoverable.
  host.nearby->discoverable = false;
  // The self check comes before the discoverable check: with discovery off its own fingerprint
  // still gives 412, while a foreign one gives 404 below.
  reply = httpsRequest(host.port, "GET",
                       std::string(route::kInfo) + "?deviceId=" + hostIdentity().fingerprint);
  EXPECT_EQ(reply.status, 412);
  EXPECT_EQ(message(reply), "Self-discovered");
  reply = httpsRequest(host.port, "GET", std::string(route::kInfo) + "?deviceId=abc");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(message(reply), "Not available");
}

TEST_F(PairingServer, InfoAnnounceLogsThePortAndProbesOnlyAValidOne) {
  struct Case {
    std::string query;
    std::string logged;
    bool probes;
  };
  // Without a port the announce counts as coming from the server's own port. "abc" is logged as
  // "invalid" and 0 as it stands, but neither starts a probe. Each row still answers 200, so a bad
  // port costs the caller nothing but the probe.
  const std::vector<Case> cases = {
      {"announce", std::to_string(host.port), true},
      {"announce=&port=abc", "invalid", false},
      {"announce&port=0", "0", false},
      {"announce&port=6000&deviceId=FFEE", "6000", true},
  };
  for (const auto& c : cases) {
    const auto probesBefore = host.nearby->probes().size();
    auto reply = httpsRequest(host.port, "GET", std::string(route::kInfo) + "?" + c.query);
    EXPECT_EQ(reply.status, 200) << c.query;
    EXPECT_THAT(host.services->logLines(),
                Contains("[TCP] Received /INFO from 127.0.0.1:" + c.logged))
        << c.query;
    if (c.probes) {
      // The probe may start after the reply, so its arrival is polled for.
      EXPECT_TRUE(eventually([&] { return host.nearby->probes().size() > probesBefore; }))
          << c.query;
    } else {
      // An absent probe cannot be waited for; the short pause gives a wrong one time to show up.
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(host.nearby->probes().size(), probesBefore) << c.query;
    }
  }
  // The probe gets the caller's address from the connection, and port and identifier from the
  // query.
  EXPECT_EQ(host.nearby->probes().back(), "127.0.0.1:6000 FFEE");
}

TEST_F(PairingServer, InfoAnnounceFromAKnownDeviceStartsNoProbe) {
  // The listed device has port 6000 and fingerprint "ffee". The first announce matches it although
  // it writes "FFEE", so no probe starts; the second comes from port 6001 and is probed.
  host.nearby->listed = {
      Device{"127.0.0.1", 6000, "ffee", "Known", std::nullopt, DeviceType::linux}};
  httpsRequest(host.port, "GET", std::string(route::kInfo) + "?announce&port=6000&deviceId=FFEE");
  httpsRequest(host.port, "GET", std::string(route::kInfo) + "?announce&port=6001&deviceId=ffee");
  ASSERT_TRUE(eventually([&] { return !host.nearby->probes().empty(); }));
  std::this_thread::sleep_for(50ms);
  // Comparing the whole list shows both at once: the new port was probed and the known one was
  // not.
  EXPECT_EQ(host.nearby->probes(), std::vector<std::string>{"127.0.0.1:6001 ffee"});
}

TEST_F(PairingServer, HelloChecksInOrderAndNeedsTheClaimedCertificate) {
  const auto& peer = peerIdentity();
  struct Case {
    std::string name;
    const TestIdentity* client;
    std::string body;
    int status;
    std::string message;
  };
  // The second and third faulty records pin the order of the checks. The host's own fingerprint
  // together with version "X1" gives 412, so it is looked at before the version, which alone gives
  // 405. Ports 0 and 70000 lie just outside and far outside the valid range. The last two rows
  // send a correct record, so the missing or foreign certificate is the sole reason for the
  // refusal.
  const std::vector<Case> cases = {
      {"not json", &peer, "{nope", 400, "Request body malformed"},
      {"not the record", &peer, "{\"alias\":1}", 400, "Request body malformed"},
      {"own fingerprint before version", &peer,
       toJson(
           RegisterDto{"Me", std::nullopt, std::nullopt, hostIdentity().fingerprint, 5000, "X1"}),
       412, "Self-discovered"},
      {"version", &peer, registerJson(peer, 5000, "X1"), 405, "Not allowed"},
      {"port 0", &peer, registerJson(peer, 0), 400, "Sender port is invalid"},
      {"port 70000", &peer, registerJson(peer, 70000), 400, "Sender port is invalid"},
      {"no certificate", nullptr, registerJson(peer), 405, "Not allowed"},
      {"another certificate", &otherPeerIdentity(), registerJson(peer), 405, "Not allowed"},
  };
  for (const auto& c : cases) {
    auto reply = httpsRequest(host.port, "POST", std::string(route::kHello), c.body, c.client);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(message(reply), c.message) << c.name;
  }
  // A refused hello leaves no trace: no device is listed and no line is logged.
  EXPECT_TRUE(host.nearby->upserts().empty());
  EXPECT_TRUE(host.services->logLines().empty());

  auto reply =
      httpsRequest(host.port, "POST", std::string(route::kHello), registerJson(peer), &peer);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(fromJson<RegisterDto>(reply.body).fingerprint, hostIdentity().fingerprint);
  ASSERT_EQ(host.nearby->upserts().size(), 1u);
  // The record has no address field; the IP is taken from the connection.
  EXPECT_EQ(host.nearby->upserts()[0],
            (Device{"127.0.0.1", 5000, peer.fingerprint, "Laptop", "Linux", DeviceType::linux}));
  EXPECT_THAT(host.services->logLines(),
              Contains("[TCP] Received /HELLO from Laptop, 127.0.0.1:5000"));
}

TEST_F(PairingServer, HelloRefreshesAKnownTrustedDevice) {
  const auto& peer = peerIdentity();
  FavoriteDevice known{"id1",        peer.fingerprint,
                       "10.0.0.9",   4000,
                       "Old name",   DeviceType::linux,
                       std::nullopt, "pid",
                       true,         false,
                       false,        "Mine"};
  host.onLoop(
      host.container.read(trustedDevicesProvider).dispatch(UpsertTrustedDeviceAction{known}));
  ASSERT_EQ(
      httpsRequest(host.port, "POST", std::string(route::kHello), registerJson(peer), &peer).status,
      200);
  // A hello updates address, port and alias. The rights, the pair identifier and the user's own
  // name "Mine" must stay as they were stored.
  auto refreshed = known.copyWith({.ip = "127.0.0.1", .port = 5000, .alias = "Laptop"});
  EXPECT_EQ(host.trusted(), std::vector<FavoriteDevice>{refreshed});
}

TEST_F(PairingServer, ApprovedPairingStoresTheDeviceAndRepliesItsNewIdentifier) {
  const auto& peer = peerIdentity();
  // The answer is queued before the request, because the dialog asks for it while `pair` is still
  // blocking this thread.
  host.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  auto reply = pair(&peer, pairJson(peer));
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto answer = fromJson<PairDto>(reply.body);
  EXPECT_EQ(answer.info.fingerprint, hostIdentity().fingerprint);
  // The new identifier is 32 lower-case hex digits.
  EXPECT_EQ(answer.pairId.size(), 32u);
  EXPECT_EQ(answer.pairId.find_first_not_of("0123456789abcdef"), std::string::npos);

  auto stored = host.storedDevices();
  ASSERT_EQ(stored.size(), 1u);
  auto device = fromJson<FavoriteDevice>(stored[0]);
  // The two identifiers must not be swapped: `id` is the one this host issued in its reply,
  // `pairId` the one the peer sent.
  EXPECT_EQ(device.id, answer.pairId);
  EXPECT_EQ(device.pairId, "issued-to-host");
  EXPECT_EQ(device.ip, "127.0.0.1");
  EXPECT_EQ(device.port, 5000);
  EXPECT_FALSE(device.allowWrite);  // the setting defaultAllowWrite is off here
  EXPECT_FALSE(pending());
  EXPECT_THAT(host.services->logLines(), Contains("[TCP] Approved pairing with Laptop, 127.0.0.1"));
  // The notice may appear after the reply has reached the client, so it is polled for.
  EXPECT_TRUE(eventually([&] { return host.ui->countOf("showInfoSnackBar") == 1; }));
  EXPECT_EQ(host.ui->calls().back().text, "Paired with Laptop");
}

TEST_F(PairingServer, RepairingKeepsRightsAndNamesAndIssuesAFreshIdentifier) {
  const auto& peer = peerIdentity();
  auto settings = host.services->settings();
  // The default is switched on while the stored device has no write right. The candidate must show
  // the stored value, so pairing again cannot raise a device's rights.
  settings.defaultAllowWrite = true;
  host.services->setSettings(settings);
  FavoriteDevice known{
      "old-id",     peer.fingerprint, "10.0.0.9", 4000,  "Laptop", DeviceType::linux,
      std::nullopt, "old-pid",        true,       false, true,     "Mine"};
  host.onLoop(
      host.container.read(trustedDevicesProvider).dispatch(UpsertTrustedDeviceAction{known}));
  host.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  auto reply = pair(&peer, pairJson(peer));
  ASSERT_EQ(reply.status, 200);
  const auto candidate = host.ui->approvalCandidates().at(0);
  EXPECT_FALSE(candidate.allowWrite);
  EXPECT_TRUE(candidate.hideDevice);
  EXPECT_EQ(candidate.editedAlias, "Mine");
  EXPECT_NE(fromJson<PairDto>(reply.body).pairId, "old-id");
  // The old entry is replaced, not joined by a second one for the same fingerprint.
  EXPECT_EQ(host.trusted().size(), 1u);
}

TEST_F(PairingServer, TheEditedCandidateIsWhatGetsStored) {
  const auto& peer = peerIdentity();
  // The user's edits go in through `copyWith`, which leaves the candidate's `id` alone. That keeps
  // the stored device and the identifier in the reply the same.
  host.ui->queueApproval(FakeUiPort::Respond([](const FavoriteDevice& candidate) {
    return PairingApproval{
        PairingApproval::Choice::accept,
        candidate.copyWith({.allowWrite = true, .editedAlias = std::string("Mine")}), true};
  }));
  auto reply = pair(&peer, pairJson(peer));
  ASSERT_EQ(reply.status, 200);
  const auto stored = host.trusted().at(0);
  EXPECT_EQ(stored.id, fromJson<PairDto>(reply.body).pairId);
  EXPECT_EQ(stored.editedAlias, "Mine");
  EXPECT_TRUE(stored.allowWrite);
  EXPECT_TRUE(eventually([&] { return host.ui->countOf("showInfoSnackBar") == 1; }));
  // The notice uses the edited name, not the alias "Laptop" that the peer sent.
  EXPECT_EQ(host.ui->calls().back().text, "Paired with Mine");
}

TEST_F(PairingServer, DeclinedAndRefusedPairingsReply403AndStoreNothing) {
  const auto& peer = peerIdentity();
  struct Case {
    std::string name;
    const TestIdentity* client;
    std::string body;
    int status;
    std::string message;
    bool showsDialog;
  };
  // One decline is queued and the first row uses it. The other rows must be refused before a
  // dialog opens. A certificate problem gives the same status and text as a declined request, so
  // the peer cannot tell the two apart.
  host.ui->queueApproval(PairingApproval{PairingApproval::Choice::decline, {}, false});
  const std::vector<Case> cases = {
      {"declined", &peer, pairJson(peer), 403, "Pairing request declined", true},
      {"no certificate", nullptr, pairJson(peer), 403, "Pairing request declined", false},
      {"another certificate", &otherPeerIdentity(), pairJson(peer), 403, "Pairing request declined",
       false},
      {"malformed", &peer, "[1]", 400, "Request body malformed", false},
      {"version", &peer,
       toJson(PairDto{fromJson<RegisterDto>(registerJson(peer, 5000, "X9")), "p"}), 405,
       "Not allowed", false},
  };
  for (const auto& c : cases) {
    // The calls add up over the rows, so each row looks at the difference: 1 for the declined
    // request, 0 for the others.
    const int dialogsBefore = host.ui->countOf("showPairingApprovalDialog");
    auto reply = pair(c.client, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(message(reply), c.message) << c.name;
    EXPECT_EQ(host.ui->countOf("showPairingApprovalDialog") - dialogsBefore, c.showsDialog ? 1 : 0)
        << c.name;
  }
  EXPECT_TRUE(host.trusted().empty());
  EXPECT_TRUE(host.storedDevices().empty());
  EXPECT_FALSE(pending());
}

TEST_F(PairingServer, APendingRequestBlocksOthersUntilItEnds) {
  const auto& peer = peerIdentity();
  host.ui->queueApproval(FakeUiPort::HoldOpen{});
  auto first = pairAsync(&peer, pairJson(peer));
  // The first request has to be waiting at its dialog before the next ones are sent, or one of
  // them could take its place.
  ASSERT_TRUE(eventually([&] { return host.ui->approvalCandidates().size() == 1; }));

  auto same = pair(&peer, pairJson(peer));
  // A second request from the waiting device gives 429, one from another device gives 409; the
  // text is the same for both.
  EXPECT_EQ(same.status, 429);
  EXPECT_EQ(message(same), "Blocked by another session");
  const auto& other = otherPeerIdentity();
  auto another = pair(&other, pairJson(other, "Tablet"));
  EXPECT_EQ(another.status, 409);
  EXPECT_EQ(message(another), "Blocked by another session");

  // A decision from elsewhere ends the wait and closes the page.
  respond(false);
  // The reply is awaited first, so that the checks after it see the state once the request has
  // ended.
  EXPECT_EQ(first.get().status, 403);
  EXPECT_EQ(host.ui->approvalsClosedByCaller(), 1);
  EXPECT_FALSE(pending());
}

TEST_F(PairingServer, EleventhPairRequestWithinAMinuteIsRateLimited) {
  const auto& peer = peerIdentity();
  // Requests without a certificate are refused with 403, yet they count towards the limit. The
  // eleventh is correct in itself and still gets 429, before a dialog is shown.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(pair(nullptr, pairJson(peer)).status, 403) << i;
  }
  auto reply = pair(&peer, pairJson(peer));
  EXPECT_EQ(reply.status, 429);
  EXPECT_EQ(message(reply), "Too many requests");
  EXPECT_EQ(host.ui->countOf("showPairingApprovalDialog"), 0);
}

TEST_F(PairingServer, ApprovalWithoutAStoredDeviceIsADecline) {
  const auto& peer = peerIdentity();
  // Without a navigator no dialog can open, so there is no candidate that could be accepted. The
  // request stays pending all the same, and a bare yes from elsewhere has nothing to store and
  // ends as a decline.
  host.ui->setNavigator(NavigatorPresence::none);
  auto first = pairAsync(&peer, pairJson(peer));
  ASSERT_TRUE(eventually([&] { return pending(); }));
  respond(true);
  auto reply = first.get();
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(message(reply), "Pairing request declined");
  EXPECT_EQ(host.ui->countOf("showPairingApprovalDialog"), 0);
}

TEST_F(PairingServer, BlockUnpairedLetsOnlyDevicesThatHoldAPairIdThrough) {
  const auto& peer = peerIdentity();
  const auto& other = otherPeerIdentity();
  auto settings = host.services->settings();
  settings.blockUnpaired = true;
  host.services->setSettings(settings);
  FavoriteDevice known{"id",         peer.fingerprint,
                       "10.0.0.9",   4000,
                       "Laptop",     DeviceType::linux,
                       std::nullopt, "pid",
                       true,         true,
                       false,        std::nullopt};
  // This device is in the trusted list but holds no `pairId`, so being listed is not enough to get
  // through.
  FavoriteDevice noPairId =
      known.copyWith({.id = "id2", .fingerprint = other.fingerprint, .pairId = std::nullopt});
  auto& trusted = host.container.read(trustedDevicesProvider);
  host.onLoop(trusted.dispatch(UpsertTrustedDeviceAction{known}));
  host.onLoop(trusted.dispatch(UpsertTrustedDeviceAction{noPairId}));

  auto refused = pair(&other, pairJson(other));
  // The refusal looks like the answer of a host that is not discoverable and does not mention the
  // block.
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(message(refused), "Not available");
  // Queued only now, so the refused request above could not have used up the approval.
  host.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  EXPECT_EQ(pair(&peer, pairJson(peer)).status, 200);
}

// The decision limit is waited out on a clock the test moves.
class DecisionLimit : public PairingServer {
 protected:
  // Taken from the endpoints themselves, so the tests keep fitting if the limit changes.
  static constexpr auto kLimit = PairingEndpoints::kDecisionLimit;

  DecisionLimit() : PairingServer(kLimit) {}
  // The clock is moved on the host's loop, where the waits on it run, so no other thread touches
  // it meanwhile.
  void advance(SteppedClock::Duration by) {
    host.onLoopSync([&] {
      clock.advance(by);
      return 0;
    });
  }
  // Counts the waits registered on the clock. Tests check it before moving time, since a wait that
  // starts later would miss the step.
  std::size_t waiting() {
    return host.onLoopSync([&] { return clock.waiting(); });
  }
  // Also compares the fingerprint, which tells two devices' requests apart where `pending` cannot.
  bool pendingFor(const TestIdentity& peer) {
    auto state = host.state();
    return state && state->pairResponseHandler && state->pairFingerprint == peer.fingerprint;
  }
  // Demands the line exactly once: a line logged twice makes this fail after the polling time.
  bool logged(const std::string& line) {
    return eventually([&] { return std::ranges::count(host.services->logLines(), line) == 1; });
  }
};

TEST_F(DecisionLimit, AnUnansweredPageIsClosedAndDeclinedAtTheLimit) {
  const auto& peer = peerIdentity();
  host.ui->queueApproval(FakeUiPort::HoldOpen{});
  auto reply = pairAsync(&peer, pairJson(peer));
  ASSERT_TRUE(eventually([&] { return host.ui->approvalCandidates().size() == 1; }));
  ASSERT_TRUE(eventually([&] { return waiting() == 1; }));
  // One millisecond short of the limit nothing may have happened yet; the next millisecond
  // completes it.
  advance(kLimit - 1ms);
  EXPECT_TRUE(pendingFor(peer));
  EXPECT_EQ(host.ui->approvalsClosedByCaller(), 0);

  advance(1ms);
  EXPECT_EQ(reply.get().status, 403);
  EXPECT_EQ(host.ui->approvalsClosedByCaller(), 1);
  EXPECT_TRUE(logged("[TCP] Declined pairing with Laptop, 127.0.0.1"));
  EXPECT_FALSE(pending());
}

// The user's accept crossed the end of the host's wait: the requester hears a refusal, so
// nothing may be stored nor announced as paired.
TEST_F(DecisionLimit, AnAcceptAfterTheWaitEndedStoresNothing) {
  const auto& peer = peerIdentity();
  // Both ways a wait can end are tried, because either can cross the user's accept.
  const std::pair<const char*, std::function<void()>> ends[] = {
      {"a decision from elsewhere", [&] { respond(false); }},
      {"the limit", [&] { advance(kLimit); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    // The loop body runs twice on one host, so the counts are compared with those from before each
    // round.
    const auto shown = host.ui->approvalCandidates().size();
    const int closed = host.ui->approvalsClosedByCaller();
    host.ui->queueApproval(FakeUiPort::AcceptWhenClosed{});
    auto reply = pairAsync(&peer, pairJson(peer));
    // Both must hold before `end()` runs: the page is open, and its limit is counting on the
    // clock.
    ASSERT_TRUE(eventually(
        [&] { return host.ui->approvalCandidates().size() == shown + 1 && waiting() == 1; }));
    end();
    EXPECT_EQ(reply.get().status, 403);
    EXPECT_EQ(host.ui->approvalsClosedByCaller(), closed + 1);
  }
  EXPECT_TRUE(host.trusted().empty());
  EXPECT_TRUE(host.storedDevices().empty());
  // No notice may claim success, as the requester was told 403.
  EXPECT_EQ(host.ui->countOf("showInfoSnackBar"), 0);
}

TEST_F(DecisionLimit, AnOldRequestEndingAfterARestartLeavesTheNewPendingOneAlone) {
  const auto& peer = peerIdentity();
  const auto& other = otherPeerIdentity();
  // No dialog is needed here; both requests just wait for their limits.
  host.ui->setNavigator(NavigatorPresence::none);
  auto first = std::async(std::launch::async, [&] {
    try {
      return pair(&peer, pairJson(peer, "First"));
    } catch (...) {
      return Reply{};  // the restart drops its connection
    }
  });
  ASSERT_TRUE(eventually([&] { return pendingFor(peer) && waiting() == 1; }));
  // The restart keeps the port, so the second request reaches the new server at the same place.
  ASSERT_TRUE(host.onLoop(host.controller->restartWith("Host", host.port)));
  // The new request starts halfway through the old one's wait.
  advance(kLimit / 2);
  auto second = pairAsync(&other, pairJson(other, "Second"));
  // Two waits on the clock mean that the old request's limit still runs after the restart, next to
  // the new one.
  ASSERT_TRUE(eventually([&] { return pendingFor(other) && waiting() == 2; }));

  // In units of the limit, the first request began at 0 and the second at 0.5. Time is now 1.0, so
  // the first one ends. Its clean-up must not clear the pending state, which by now belongs to the
  // second; that one ends at 1.5.
  advance(kLimit / 2);
  EXPECT_TRUE(logged("[TCP] Declined pairing with First, 127.0.0.1"));
  EXPECT_TRUE(pendingFor(other));

  advance(kLimit / 2);
  EXPECT_EQ(second.get().status, 403);
  EXPECT_TRUE(logged("[TCP] Declined pairing with Second, 127.0.0.1"));
  EXPECT_FALSE(pending());
  // The result does not matter, as the restart may have cut the connection; this just waits for
  // the thread.
  first.get();
}

TEST_F(PairingServer, BodiesOverTheLimitOrNotUtf8AreRefusedBeforeAnyCheck) {
  const auto& peer = peerIdentity();
  // One byte over the limit of 65536.
  const std::string tooLarge(65537, ' ');
  for (const auto& path : {std::string(route::kHello), std::string(route::kPair)}) {
    auto reply = httpsRequest(host.port, "POST", path, tooLarge, &peer);
    EXPECT_EQ(reply.status, 413) << path;
    EXPECT_EQ(message(reply), "Request body too large") << path;
  }
  // Exactly at the limit is read (and is no record).
  std::string atLimit = registerJson(peer);
  // Spaces after a JSON value are allowed, so the padded record still parses and the hello
  // succeeds with 200.
  atLimit.resize(65536, ' ');
  EXPECT_EQ(httpsRequest(host.port, "POST", std::string(route::kHello), atLimit, &peer).status,
            200);
  // Malformed UTF-8 escapes the handler: the server's generic 500, nothing left pending.
  auto reply =
      httpsRequest(host.port, "POST", std::string(route::kPair), "{\"info\":\"\xc3\x28\"}", &peer);
  // The byte 0xC3 opens a two-byte sequence, but 0x28 is "(" and cannot continue it. Such a body
  // gives 500, unlike valid text that is not JSON, which gives 400.
  EXPECT_EQ(reply.status, 500);
  EXPECT_FALSE(pending());
}

TEST_F(PairingServer, ShowNeedsTheTokenAndALoopbackCaller) {
  auto reply = httpsRequest(host.port, "POST", std::string(route::kShow) + "?token=wrong");
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, "{}");
  reply = httpsRequest(host.port, "POST", std::string(route::kShow) + "?token=test-instance-token");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{}");
  // Two requests were sent but the window is shown once, so the one with the wrong token did
  // nothing.
  EXPECT_TRUE(eventually([&] { return host.ui->countOf("showAndFocusWindow") == 1; }));

  // The same request from another computer is refused.
  http::Router router;
  // Clients of the real server connect from loopback here, so the same endpoints are registered on
  // a bare router that can be given any remote address.
  host.controller->pairingEndpoints().registerPairingRoutes(router, "Host",
                                                            hostIdentity().fingerprint, 1);
  http::ConnectionInfo remote{asio::ip::make_address("192.168.1.20"), 5000, std::nullopt};
  const auto raw = http::serveRawBytes(
      "POST /kavrel/quorvane/show?token=test-instance-token HTTP/1.1\r\nhost: x\r\n"
      "content-length: 0\r\nconnection: close\r\n\r\n",
      router, remote);
  // The token is the right one this time, so the 403 comes from the caller's address alone.
  EXPECT_THAT(raw, HasSubstr("HTTP/1.1 403"));
}

TEST_F(PairingServer, UnknownRoutesAnswer404AndHeadOfInfoHasNoBody) {
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/kavrel/quorvane/nothing"}, {"POST", std::string(route::kInfo)}}) {
    auto reply = httpsRequest(host.port, method, path);
    // The info path exists for GET, yet a POST to it counts as an unknown route and gets 404, not
    // 405.
    EXPECT_EQ(reply.status, 404) << method << " " << path;
    EXPECT_EQ(reply.body, "Route not found");
  }
  http::Router router;
  host.controller->pairingEndpoints().registerPairingRoutes(router, "Host",
                                                            hostIdentity().fingerprint, 1);
  // The raw bytes are examined because an HTTP client would hide a body wrongly sent after a HEAD
  // reply.
  const auto raw = http::serveRawBytes(
      "HEAD /kavrel/quorvane/info HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n", router,
      http::ConnectionInfo{asio::ip::make_address("127.0.0.1"), 5000, std::nullopt});
  EXPECT_THAT(raw, HasSubstr("HTTP/1.1 200"));
  // Needed before the next line: adding 4 to `npos` wraps round to 3, and `substr` would then
  // return a misleading piece of the header.
  ASSERT_NE(raw.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4), "");
}

}  // namespace
}  // namespace qv::testing
