/*
 * Pairs this device with a discovered peer: it sends one POST that carries this device's
 * description and a candidate record's id, then stores the peer as trusted with the identifier
 * from the reply. `ensurePaired` returns early for a peer that already has such an identifier;
 * otherwise `pair` runs the exchange and returns none on a refusal, a bad reply or a network
 * failure. Messages are shown only while the navigator is, which is asked again before each one,
 * since the screen may go away during a wait. After a connection failure or timeout, `reprobe`
 * tells an offline device from one that merely could not be paired.
 */
#include "client/pairing_service.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cctype>

#include "client/peer_api_client.hpp"
#include "client/peer_http_clients.hpp"
#include "host/host_services.hpp"
#include "host/pairing_endpoints.hpp"
#include "host/server_controller.hpp"
#include "host/server_hooks.hpp"
#include "host/trusted_devices.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/native_services.hpp"
#include "records/network_log.hpp"
#include "records/record_codec_error.hpp"
#include "records/ui_port.hpp"
#include "translations/texts.hpp"

namespace qv {

namespace {

// This alias and the port below stand in the request when the server has no state, so the peer
// then gets "-" and -1 instead of a usable address.
constexpr const char* kNotRunningAlias = "-";
constexpr std::int64_t kNotRunningPort = -1;
constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

// Makes fingerprints comparable without regard to case. The lambda takes `unsigned char` because
// `std::tolower` is undefined for negative values, which a plain `char` can hold.
std::string lowerCased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Text that is not JSON, JSON that is not an object, and an object that does not fit the record
// all end as none, so `pair` has one case to handle for an unusable reply.
std::optional<PairDto> decodePairReply(const std::string& body) {
  boost::system::error_code ec;
  const auto value = boost::json::parse(body, ec);
  if (ec || !value.is_object()) return std::nullopt;
  try {
    return fromMap<PairDto>(value.as_object());
  } catch (const RecordCodecError&) {
    return std::nullopt;
  }
}

}  // namespace

asio::awaitable<bool> PairingService::navigatorShown() {
  co_return co_await container_.read(uiPortProvider).rootNavigator() == NavigatorPresence::shown;
}

FavoriteDevice PairingService::candidateFor(const Device& device) const {
  auto& trusted = container_.read(trustedDevicesProvider);
  const auto existing = trusted.findByFingerprint(device.fingerprint);
  FavoriteDevice candidate;
  // A known peer keeps its id, so pairing again overwrites its record instead of adding a second
  // one. The user's own choices (aliases, rights, hiding) are kept too, while address, port, type
  // and model come from the fresh discovery.
  candidate.id = existing ? existing->id : generateId();
  candidate.fingerprint = device.fingerprint;
  candidate.ip = device.ip;
  candidate.port = device.port;
  candidate.deviceType = device.deviceType;
  candidate.deviceModel = device.deviceModel;
  candidate.alias = existing ? existing->alias : device.alias;
  candidate.editedAlias = existing ? existing->editedAlias : std::nullopt;
  candidate.allowRead = existing ? existing->allowRead : true;
  candidate.allowWrite =
      existing ? existing->allowWrite : readHostSettings(container_).defaultAllowWrite;
  candidate.hideDevice = existing ? existing->hideDevice : false;
  // The identifier is the peer's to issue, so the candidate has none, even for a known peer, until
  // `pair` copies it from the reply.
  candidate.pairId.reset();
  return candidate;
}

RegisterDto PairingService::selfDescription() const {
  const auto& server = container_.read(serverProvider).state();
  RegisterDto self;
  self.alias = server ? server->alias : kNotRunningAlias;
  self.deviceModel = PlatformInfo{}.name;
  self.deviceType = DeviceType::windows;
  self.fingerprint = readHostIdentity(container_).fingerprint;
  self.port = server ? server->port : kNotRunningPort;
  self.version = std::string(wire::kProtocolVersion);
  return self;
}

asio::awaitable<std::optional<FavoriteDevice>> PairingService::ensurePaired(Device device) {
  const auto existing =
      container_.read(trustedDevicesProvider).findByFingerprint(device.fingerprint);
  // A trusted record without a pair id is not enough: the file requests need that id, so such a
  // peer goes through pairing again.
  if (existing && existing->pairId) co_return existing;
  co_return co_await pair(std::move(device), true);
}

asio::awaitable<std::optional<FavoriteDevice>> PairingService::pair(Device device, bool confirm) {
  auto& ui = container_.read(uiPortProvider);
  if (confirm && co_await navigatorShown()) {
    const auto answer = co_await ui.showPairConfirmDialog(device);
    // A dialog closed without an answer counts as a no, and nothing has been sent or pinned by
    // then.
    if (!answer || !*answer) co_return std::nullopt;
  }
  // Built once before sending, because its id travels in the request and the very same record is
  // stored when the reply is good.
  const FavoriteDevice candidate = candidateFor(device);
  const std::string name = candidate.displayName();
  const PairDto requestBody{selfDescription(), candidate.id};

  pinPeerFingerprint(container_, device);
  addNetworkLog(container_, "[TCP] Sending /PAIR to " + device.alias + ", " + device.ip);
  const auto& texts = i18n::t().devices;
  if (co_await navigatorShown()) {
    std::string text = texts.pairingRequestSent(name);
    co_await ui.showInfoSnackBar(std::move(text));
  }

  PeerRequest request;
  request.method = "POST";
  request.host = device.ip;
  request.port = device.port;
  request.target = apiTarget(ApiRoute::pair, std::nullopt);
  request.headers.emplace_back("content-type", std::string(kJsonContentType));
  request.body = toJson(requestBody);
  // The connection must show the certificate that was discovered, whatever the pins hold.
  request.expectedFingerprint = device.fingerprint;

  // Exactly one of these two is set after the attempt. The failure is kept for later because
  // `co_await` is not allowed inside a catch handler, and the messages below need it.
  std::optional<PeerReply> reply;
  std::optional<PeerRequestFailure> failure;
  try {
    auto& client = *container_.read(peerHttpProvider).current().pairing;
    reply = co_await client.send(std::move(request));
  } catch (const PeerRequestFailure& error) {
    failure = error;
  }

  if (reply) {
    const auto decoded = decodePairReply(reply->body);
    // The reply must name the fingerprint that was discovered; "AB12" and "ab12" count as equal.
    // Any other computer's answer is not stored.
    if (decoded && lowerCased(decoded->info.fingerprint) == lowerCased(device.fingerprint)) {
      FavoriteDevice stored = candidate;
      stored.pairId = decoded->pairId;
      bool saved = true;
      try {
        co_await container_.read(trustedDevicesProvider)
            .dispatch(UpsertTrustedDeviceAction(stored));
      } catch (const std::exception&) {
        saved = false;
      }
      if (saved) {
        if (co_await navigatorShown()) {
          {
            std::string text = texts.pairedWith(stored.displayName());
            co_await ui.showInfoSnackBar(std::move(text));
          }
        }
        // Reached only when the store took the record, so a returned device is one that was saved.
        co_return stored;
      }
    }
    if (co_await navigatorShown()) {
      {
        std::string text = texts.pairingFailedInvalidResponse(name);
        co_await ui.showErrorSnackBar(std::move(text));
      }
    }
    co_return std::nullopt;
  }

  using K = PeerRequestFailureKind;
  // The status is optional and may be missing when no HTTP answer came; comparing an empty one
  // with 403, 409 or 429 is simply false.
  const auto status = failure->status();
  if (failure->kind() == K::badStatus && status == 403) {
    if (co_await navigatorShown()) {
      std::string text = texts.pairingDeclined(name);
      co_await ui.showErrorSnackBar(std::move(text));
    }
  } else if (failure->kind() == K::badStatus && status == 409) {
    if (co_await navigatorShown()) {
      {
        std::string text = texts.anotherRequestInProgress(name);
        co_await ui.showErrorSnackBar(std::move(text));
      }
    }
  } else if (failure->kind() == K::badStatus && status == 429) {
    if (co_await navigatorShown()) {
      std::string text = texts.waitingForApproval(name);
      co_await ui.showInfoSnackBar(std::move(text));
    }
  } else if (failure->kind() == K::connectionError || failure->kind() == K::connectionTimeout) {
    if (co_await navigatorShown()) {
      // Asks the peer's address once more, which also updates or clears its nearby entry. The
      // probe takes time, so the navigator is checked again before the message.
      const bool answered = co_await reprobe(device);
      if (co_await navigatorShown()) {
        {
          std::string text = answered ? texts.couldNotPair(name) : texts.deviceOffline(name);
          co_await ui.showErrorSnackBar(std::move(text));
        }
      }
    }
  } else {
    if (co_await navigatorShown()) {
      {
        std::string text = texts.pairingFailedWithError(name, status.value_or(-1));
        co_await ui.showErrorSnackBar(std::move(text));
      }
    }
  }
  co_return std::nullopt;
}

asio::awaitable<bool> PairingService::reprobe(Device device) {
  auto& nearby = container_.read(nearbyDevicesPortProvider);
  const auto answer =
      co_await nearby.probeInfo(device.ip, static_cast<int>(device.port), device.fingerprint);
  // The entry is removed by address, while the probe above also passes the expected fingerprint.
  if (!answer) {
    container_.read(nearbyDeviceRemovalProvider).removeDeviceByIp(device.ip);
    co_return false;
  }
  nearby.upsertDevice(*answer);
  co_return true;
}

}  // namespace qv
