/*
 * Asks a peer at an address who it is and turns its JSON reply into a Device once the fingerprints
 * match. Both requests take the same path: the expected fingerprint, if there is one, is
 * registered for the address and port, the request goes out through the probe client, and the
 * parsed reply is compared with what the pin registry observed there. The registry is the shared
 * state that links these steps, so the expectation must be set before sending and the observed
 * value read after the reply. Failures end as an empty result; the hello request logs them, the
 * info request does not.
 */
#include "discovery/peer_probe_client.hpp"

#include <boost/json/parse.hpp>
#include <cctype>

#include "client/certificate_pins.hpp"
#include "client/peer_http_clients.hpp"
#include "platform/protocol/routes.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/native_services.hpp"
#include "records/record_codec.hpp"

namespace qv {
namespace {

constexpr std::int64_t kMaxPort = 65535;

// Fingerprints are compared without regard to case. The cast to unsigned char is needed because
// tolower is undefined for negative char values.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Keeps a plain reference to the container, which must therefore outlive the client and its
// running requests.
class HttpProbeClient : public PeerProbeClient {
 public:
  HttpProbeClient(ProviderContainer& container, std::shared_ptr<DiscoveryEnvironment> env)
      : container_(container), env_(std::move(env)) {}

  asio::awaitable<std::optional<Device>> probeInfoRequest(
      bool announce, std::string ip, std::int64_t port,
      std::optional<std::string> expected) override {
    try {
      expectPin(expected, ip, port);
      std::string target = std::string(route::kInfo) + "?" + std::string(wire::kDeviceId) + "=" +
                           env_->ownFingerprint();
      // The own port is sent only while the server runs, since otherwise there is no port at which
      // the peer could answer.
      if (announce) {
        target += "&" + std::string(wire::kAnnounce) + "=true";
        if (const auto server = env_->runningServer()) {
          target += "&" + std::string(wire::kPort) + "=" + std::to_string(server->port);
        }
      }
      PeerRequest request;
      request.method = "GET";
      request.host = ip;
      request.port = port;
      request.target = target;
      auto pending = probeClient().send(std::move(request));
      const auto reply = co_await std::move(pending);
      // A body that does not parse throws here and ends in the handler below, like a failed
      // connection.
      co_return verified(fromJson<RegisterDto>(reply.body), ip, port, expected);
    } catch (const std::exception&) {
      co_return std::nullopt;
    }
  }

  asio::awaitable<std::optional<Device>> helloRequest(std::optional<std::string> expected,
                                                      std::string ip, std::int64_t port) override {
    const std::string where = ip + ":" + std::to_string(port);
    try {
      expectPin(expected, ip, port);
      env_->networkLog("[TCP] Sending /HELLO to " + where);
      auto self = co_await ownRegisterDto();
      PeerRequest request;
      request.method = "POST";
      request.host = ip;
      request.port = port;
      request.target = std::string(route::kHello);
      request.headers.push_back({"content-type", "application/json"});
      request.body = toJson(self);
      auto pending = probeClient().send(std::move(request));
      const auto reply = co_await std::move(pending);
      // This handler stands before the general one so that a refused certificate can be reported
      // with both fingerprints.
      co_return verified(fromJson<RegisterDto>(reply.body), ip, port, expected);
    } catch (const PeerRequestFailure& failure) {
      env_->networkLog("[TCP] Failed /HELLO to " + where + ": " +
                       failureText(failure, expected, ip, port));
      co_return std::nullopt;
    } catch (const std::exception& error) {
      env_->networkLog("[TCP] Failed /HELLO to " + where + ": " + error.what());
      co_return std::nullopt;
    }
  }

 private:
  // Looked up for each request instead of being stored, so a request uses the client that is
  // current at that moment.
  PeerHttpClient& probeClient() { return *container_.read(peerHttpProvider).current().probe; }

  void expectPin(const std::optional<std::string>& expected, const std::string& ip,
                 std::int64_t port) {
    // Without an expectation nothing is registered, and the reply is later compared with the
    // observed certificate alone.
    if (expected) container_.read(certificatePinsProvider).expectFingerprint(*expected, ip, port);
  }

  asio::awaitable<RegisterDto> ownRegisterDto() {
    const auto platform = co_await currentPlatformInfo();
    const auto settings = env_->settings();
    const auto server = env_->runningServer();
    RegisterDto dto;
    // The running server's alias and port win over the settings. With a server on 41300 and 41288
    // in the settings, the peer is told 41300.
    dto.alias = server ? server->alias : settings.deviceName;
    dto.deviceModel = platform.name;
    dto.deviceType = DeviceType::windows;
    dto.fingerprint = env_->ownFingerprint();
    dto.port = server ? server->port : settings.port;
    dto.version = "L10";
    co_return dto;
  }

  // A refused certificate names both fingerprints: the one announced and the one shown.
  std::string failureText(const PeerRequestFailure& failure,
                          const std::optional<std::string>& expected, const std::string& ip,
                          std::int64_t port) const {
    if (failure.kind() != PeerRequestFailureKind::badCertificate || !expected) {
      return failure.what();
    }
    const auto observed = container_.read(certificatePinsProvider).observedFingerprint(ip, port);
    // When the observed fingerprint is absent or equals the expected one, there is no mismatch to
    // describe and the failure's own text is used.
    if (!observed || *observed == lower(*expected)) return failure.what();
    return "certificate fingerprint mismatch: expected " + *expected + ", presented " + *observed;
  }

  // Runs after the reply has arrived. The claim must match the expected fingerprint, if given, and
  // then the certificate observed at this address and port.
  std::optional<Device> verified(const RegisterDto& reply, const std::string& ip, std::int64_t port,
                                 const std::optional<std::string>& expected) {
    if (expected && lower(reply.fingerprint) != lower(*expected)) {
      env_->networkLog("[TCP] Device fingerprint mismatch from " + ip + ": expected " + *expected +
                       ", got " + reply.fingerprint);
      return std::nullopt;
    }
    const auto observed = container_.read(certificatePinsProvider).observedFingerprint(ip, port);
    // With no observed certificate the claim cannot be confirmed, so the reply is dropped.
    if (!observed) return std::nullopt;
    // Only the claim is lowered here, so the registry has to give its fingerprints in lower case.
    if (*observed != lower(reply.fingerprint)) {
      env_->networkLog("[TCP] Certificate fingerprint mismatch from " + ip + ": expected DTO " +
                       reply.fingerprint + ", observed TLS " + *observed);
      return std::nullopt;
    }
    return deviceFromRegisterDto(reply, ip, port);
  }

  ProviderContainer& container_;
  std::shared_ptr<DiscoveryEnvironment> env_;
};

}  // namespace

Device deviceFromRegisterDto(const RegisterDto& reply, const std::string& ip, std::int64_t port) {
  Device device;
  device.ip = ip;
  // A port from the reply counts only within 1 to 65535. A reply with 41300 gives 41300; one with
  // 0, 70000 or no port gives the port that was probed.
  device.port = (reply.port && *reply.port >= 1 && *reply.port <= kMaxPort) ? *reply.port : port;
  device.fingerprint = reply.fingerprint;
  device.alias = reply.alias;
  device.deviceModel = reply.deviceModel;
  device.deviceType = reply.deviceType.value_or(DeviceType::unknown);
  return device;
}

std::shared_ptr<PeerProbeClient> makeHttpProbeClient(ProviderContainer& container,
                                                     std::shared_ptr<DiscoveryEnvironment> env) {
  return std::make_shared<HttpProbeClient>(container, std::move(env));
}

const Provider<PeerProbeClient> peerProbeClientProvider{
    "peerProbeClientProvider", [](ProviderContainer& container) {
      auto& env = container.read(discoveryEnvironmentProvider);
      return makeHttpProbeClient(
          container, std::shared_ptr<DiscoveryEnvironment>(std::shared_ptr<void>(), &env));
    }};

}  // namespace qv
