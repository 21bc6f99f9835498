// Pairing between complete app cores over loopback TLS: the host side is a real server with
// its approval page scripted.

#include "client/pairing_service.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "client/file_source.hpp"
#include "client/peer_api_client.hpp"
#include "client/tests/support/app_core.hpp"
#include "host/server_hooks.hpp"
#include "host/trusted_devices.hpp"

namespace qv {
namespace {

using testing::AppCore;

// Drives pairing from one app core to another over real servers and checks both ends of the
// result. Dialog answers are queued on the scripted UI ports first, then the pairing or opening
// call runs to its end on core A's loop. The tests then read what each core stored as trusted and
// which UI calls were recorded. Later tests swap the host's certificate, stop its server or make
// it forget A, to see how A reports the failure and whether it stores, delists or prompts again.
std::vector<std::string> textsOf(const FakeUiPort& ui, const std::string& kind) {
  std::vector<std::string> out;
  for (const auto& call : ui.calls()) {
    if (call.kind == kind) out.push_back(call.text);
  }
  return out;
}

// Looks the device up inside core.sync and returns it by value; an empty result means that core
// does not trust the fingerprint.
std::optional<FavoriteDevice> trustedIn(AppCore& core, const std::string& fingerprint) {
  return core.sync(
      [&] { return core.container.read(trustedDevicesProvider).findByFingerprint(fingerprint); });
}

// Both cores serve, since the host also records where the requesting side can be reached.
struct PairingFixture : ::testing::Test {
  AppCore a{"Core A"};
  AppCore b{"Core B"};
  PairingFixture() {
    a.startServer();
    b.startServer();
  }
  // Blocks until A's attempt is over. The result is empty when the user refuses, the host declines
  // or the connection fails.
  std::optional<FavoriteDevice> pair(const Device& device) {
    return a.onLoop(a.container.read(pairingServiceProvider).pair(device));
  }
};

TEST_F(PairingFixture, ApprovedPairingStoresBothSidesAndIsNotAskedAgain) {
  a.ui->queuePairConfirm(true);
  b.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  const auto paired = pair(b.asDevice());
  ASSERT_TRUE(paired);
  ASSERT_TRUE(paired->pairId);
  EXPECT_EQ(paired->fingerprint, b.fingerprint());
  EXPECT_EQ(trustedIn(a, b.fingerprint())->pairId, paired->pairId);

  // The host keeps the identifier this side issued, and issued its own in return.
  const auto host = trustedIn(b, a.fingerprint());
  ASSERT_TRUE(host);
  EXPECT_EQ(host->pairId, paired->id);
  EXPECT_NE(host->id, paired->id);
  EXPECT_EQ(host->alias, "Core A");
  // B stores the port A's own server listens on, not the outgoing port the pairing request came
  // from.
  EXPECT_EQ(host->port, a.port);

  EXPECT_EQ(textsOf(*a.ui, "showInfoSnackBar"),
            (std::vector<std::string>{"Pairing request sent to Core B", "Paired with Core B"}));

  // With a stored record, ensurePaired hands back that same record, so both dialog counts stay at
  // one.
  const auto again = a.onLoop(a.container.read(pairingServiceProvider).ensurePaired(b.asDevice()));
  EXPECT_EQ(again, paired);
  EXPECT_EQ(a.ui->countOf("showPairConfirmDialog"), 1);
  EXPECT_EQ(b.ui->countOf("showPairingApprovalDialog"), 1);
}

TEST_F(PairingFixture, DeclinedOrUnconfirmedPairingStoresNothing) {
  // The local confirmation comes first: refusing it ends the attempt before B shows any approval
  // dialog.
  a.ui->queuePairConfirm(false);
  EXPECT_FALSE(pair(b.asDevice()));
  EXPECT_EQ(b.ui->countOf("showPairingApprovalDialog"), 0);

  a.ui->queuePairConfirm(true);
  b.ui->queueApproval(PairingApproval{PairingApproval::Choice::decline, {}, false});
  EXPECT_FALSE(pair(b.asDevice()));
  EXPECT_FALSE(trustedIn(a, b.fingerprint()));
  // The list covers both attempts, so the local refusal added no error and the host's decline
  // added one.
  EXPECT_EQ(textsOf(*a.ui, "showErrorSnackBar"),
            (std::vector<std::string>{"Core B: Pairing request declined"}));
}

TEST_F(PairingFixture, AnotherCertificateAtTheAddressIsRefusedBeforeAnyRequest) {
  // Taken while B still runs, so it keeps B's fingerprint and port after another core takes over
  // that port.
  const Device discovered = b.asDevice();
  b.stopServer();
  AppCore impostor{"Core B"};
  impostor.startServer(discovered.port);
  a.ui->queuePairConfirm(true);
  // With both answers queued as yes, no dialog can be what stops this pairing; the differing
  // certificate does.
  impostor.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  EXPECT_FALSE(pair(discovered));
  EXPECT_EQ(impostor.ui->countOf("showPairingApprovalDialog"), 0);
  EXPECT_FALSE(trustedIn(impostor, a.fingerprint()));
  EXPECT_FALSE(trustedIn(a, discovered.fingerprint));

  // File requests are held to the same certificate.
  FavoriteDevice favorite;
  favorite.fingerprint = discovered.fingerprint;
  // A pair id is set so that the request gets past the check for one and fails on the certificate
  // instead.
  favorite.pairId = "issued";
  try {
    a.onLoop(a.container.read(peerApiClientProvider).requestRoots(discovered, favorite));
    ADD_FAILURE();
  } catch (const PeerApiError& error) {
    EXPECT_EQ(error.code, "network-error");
  }
}

class RecordingRemoval final : public NearbyDeviceRemoval {
 public:
  void removeDeviceByIp(const std::string& ip) override { removed.push_back(ip); }
  std::vector<std::string> removed;
};

// Stands in for discovery: the probe ignores its arguments and returns the preset answer, where
// empty means a silent peer.
class ScriptedNearby final : public NearbyDevicesPort {
 public:
  void upsertDevice(Device device) override { upserted.push_back(device.fingerprint); }
  asio::awaitable<std::optional<Device>> probeInfo(std::string, int,
                                                   std::optional<std::string>) override {
    co_return answer;
  }
  std::optional<Device> answer;
  std::vector<std::string> upserted;
};

// A failed connection probes the peer once: silence takes it off the nearby list and the
// user hears it is offline; an answer keeps it listed and pairing is reported as not done.
TEST_F(PairingFixture, APeerThatIsGoneIsReprobedAndReportedOffline) {
  auto removal = std::make_shared<RecordingRemoval>();
  auto nearby = std::make_shared<ScriptedNearby>();
  a.sync([&] {
    a.container.override(nearbyDeviceRemovalProvider,
                         std::shared_ptr<NearbyDeviceRemoval>(removal));
    a.container.override(nearbyDevicesPortProvider, std::shared_ptr<NearbyDevicesPort>(nearby));
    return 0;
  });
  const Device gone = b.asDevice();
  b.stopServer();
  a.ui->queuePairConfirm(true);
  EXPECT_FALSE(pair(gone));
  EXPECT_EQ(removal->removed, std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(nearby->upserted.empty());

  // The server is still stopped, so connecting fails again, but the probe now answers: the peer is
  // upserted and no second removal follows.
  nearby->answer = gone;
  a.ui->queuePairConfirm(true);
  EXPECT_FALSE(pair(gone));
  EXPECT_EQ(removal->removed.size(), 1u);
  EXPECT_EQ(nearby->upserted, std::vector<std::string>{gone.fingerprint});
  EXPECT_EQ(textsOf(*a.ui, "showErrorSnackBar"),
            (std::vector<std::string>{"Core B is offline", "Could not pair with Core B"}));
}

TEST_F(PairingFixture, APeerThatForgotUsIsReportedAndOfferedPairingAgain) {
  b.shareFolder(b.home);
  a.ui->queuePairConfirm(true);
  b.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  ASSERT_TRUE(a.onLoop(openPeerSource(a.container, b.asDevice())));
  // Removes A on B's side alone. A keeps its record, so the next opening uses a pairing B no
  // longer knows.
  b.onLoop([&]() -> asio::awaitable<void> {
    co_await b.container.read(trustedDevicesProvider)
        .dispatch(RemoveTrustedDeviceAction(a.fingerprint()));
  }());
  // Answers the delayed prompt with no, so that it does not start a second pairing.
  a.ui->queuePairConfirm(false);
  EXPECT_FALSE(a.onLoop(openPeerSource(a.container, b.asDevice())));
  EXPECT_EQ(textsOf(*a.ui, "showErrorSnackBar"),
            (std::vector<std::string>{"Core B: Devices are not paired"}));
  // The prompt follows two seconds later, without being awaited by the opening.
  EXPECT_EQ(a.ui->countOf("showPairConfirmDialog"), 1);
  std::this_thread::sleep_for(kRepairPromptDelay + std::chrono::milliseconds(500));
  EXPECT_EQ(a.ui->countOf("showPairConfirmDialog"), 2);
}

}  // namespace
}  // namespace qv
