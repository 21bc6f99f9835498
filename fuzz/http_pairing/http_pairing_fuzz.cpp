// Arbitrary bytes as one connection's request stream (request lines, headers, queries,
// bodies, several requests in a row) through the router and the discovery and pairing
// handlers, over the HTTP layer's raw entry point. The first input byte picks the
// scenario: whether the connection presented a certificate, whether the approval page
// accepts, whether unpaired devices are blocked, whether this device is discoverable.
// "@FP@" in the input stands for the presented certificate's fingerprint, so that the
// fuzzer reaches past the certificate checks.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_services.hpp"
#include "host/pairing_endpoints.hpp"
#include "host/server_hooks.hpp"
#include "host/trusted_devices.hpp"
#include "platform/http/router.hpp"
#include "platform/http/serve_connection.hpp"
#include "platform/http/tls_context.hpp"
#include "platform/logger/logger.hpp"
#include "records/testing/fake_ui_port.hpp"

namespace {

using namespace qv;

constexpr std::string_view kPlaceholder = "@FP@";
constexpr auto kDecisionLimit = std::chrono::milliseconds(2);
constexpr int kPort = 41288;

http::CertificateDer makeCertificate() {
  EVP_PKEY* key = EVP_RSA_gen(1024);
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert, &der);
  http::CertificateDer bytes(der, der + size);
  OPENSSL_free(der);
  X509_free(cert);
  EVP_PKEY_free(key);
  return bytes;
}

class FuzzServices final : public HostServices {
 public:
  HostSettings settings() override { return s; }
  HostIdentity identity() override { return {}; }
  void addNetworkLog(std::string) override {}
  asio::awaitable<std::string> singleInstanceToken() override { co_return "token"; }
  std::string generateId() override { return "6f1c9a2e-0d4b-4c1e-9f1a-2b3c4d5e6f70"; }
  HostSettings s;
};

class FuzzNearby final : public NearbyDevicesPort {
 public:
  bool isDiscoverable() const override { return discoverable; }
  bool discoverable = true;
};

struct World {
  World()
      : peerDer(makeCertificate()),
        peerFingerprint(http::sha1Fingerprint(peerDer)),
        context(container, notifier),
        endpoints(context, PairingEndpoints::Options{kDecisionLimit}) {
    log::setConsoleEnabled(false);
    container.override(uiPortProvider, std::shared_ptr<UiPort>(ui));
    container.override(hostServicesProvider, std::shared_ptr<HostServices>(services));
    container.override(nearbyDevicesPortProvider, std::shared_ptr<NearbyDevicesPort>(nearby));
    container.override(trustedDevicesProvider,
                       std::make_shared<TrustedDevicesNotifier>(TrustedDevicesStorage{
                           [] { return std::nullopt; },
                           [](std::vector<std::string>) -> asio::awaitable<void> { co_return; }}));
    endpoints.registerPairingRoutes(router, "Host", std::string(40, 'a'), kPort);
  }

  http::CertificateDer peerDer;
  std::string peerFingerprint;
  ProviderContainer container;
  ServerStateNotifier notifier{std::nullopt};
  ServerContext context;
  PairingEndpoints endpoints;
  http::Router router;
  std::shared_ptr<FakeUiPort> ui = std::make_shared<FakeUiPort>();
  std::shared_ptr<FuzzServices> services = std::make_shared<FuzzServices>();
  std::shared_ptr<FuzzNearby> nearby = std::make_shared<FuzzNearby>();
};

World& world() {
  static World instance;
  return instance;
}

}  // namespace

namespace qv {
// Supplied by the target itself: the product builds these over the rest of the core.
const Provider<HostServices> hostServicesProvider{
    "hostServicesProvider", Provider<HostServices>::mustOverride("not initialized")};
const Provider<TrustedDevicesNotifier> trustedDevicesProvider{
    "trustedDevicesProvider", Provider<TrustedDevicesNotifier>::mustOverride("not initialized")};
}  // namespace qv

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  const std::uint8_t scenario = data[0];
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (auto at = input.find(kPlaceholder); at != std::string::npos;
       at = input.find(kPlaceholder, at + w.peerFingerprint.size())) {
    input.replace(at, kPlaceholder.size(), w.peerFingerprint);
  }

  // A fresh running state and trusted list for each input; the limiters keep their buckets
  // like the real ones do, which is fine: refusals are a path worth covering too.
  ServerState running;
  running.alias = "Host";
  running.port = kPort;
  w.notifier.setState(running);
  w.services->s = HostSettings{"Host", kPort, false, (scenario & 4) != 0, (scenario & 8) != 0};
  w.nearby->discoverable = (scenario & 16) == 0;
  if (scenario & 2) {
    w.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  }
  w.ui->setNavigator((scenario & 32) ? NavigatorPresence::none : NavigatorPresence::shown);

  http::ConnectionInfo info{asio::ip::make_address((scenario & 64) ? "192.168.1.20" : "127.0.0.1"),
                            5000, std::nullopt};
  if (scenario & 1) info.peerCertificate = w.peerDer;
  const std::string reply = http::serveRawBytes(input, w.router, info);
  (void)reply;

  // Every request has ended: nothing may be left pending.
  if (w.notifier.state() && w.notifier.state()->pairResponseHandler) __builtin_trap();
  return 0;
}
