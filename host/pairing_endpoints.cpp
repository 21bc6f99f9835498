/*
 * Answers the host's info, hello, pair and show routes: discovery, pairing with the user's
 * consent, and raising the window for a second instance. The handlers work over shared registry
 * entries, chiefly the nearby list and the trusted devices, and over the server state, whose
 * pending entry admits one pairing at a time. A pair request publishes a decision channel there;
 * the approval page, respondToPairRequest or the time limit then ends its wait. Afterwards it
 * clears the entry, looks the device up among the trusted ones and replies. Work that a reply need
 * not wait for runs in background tasks.
 */
#include "host/pairing_endpoints.hpp"

#include <openssl/crypto.h>

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>

#include "host/host_services.hpp"
#include "host/pair_decision_channel.hpp"
#include "host/request_text.hpp"
#include "host/server_hooks.hpp"
#include "host/trusted_devices.hpp"
#include "platform/async/spawn.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/http/router.hpp"
#include "platform/http/tls_context.hpp"
#include "platform/logger/logger.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/protocol/routes.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/ui_port.hpp"
#include "translations/texts.hpp"

namespace qv {

namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kPlatformName = "Windows";
constexpr std::string_view kTooManyRequests = wireerror::kTooManyRequests.message;
constexpr std::string_view kBodyTooLarge = wireerror::kBodyTooLarge.message;
constexpr std::string_view kBodyMalformed = wireerror::kBodyMalformed.message;
using pairingmessage::kBlocked;
using pairingmessage::kDeclined;
using pairingmessage::kNotAllowed;
using pairingmessage::kNotAvailable;
using pairingmessage::kPortInvalid;
using pairingmessage::kSelfDiscovered;
constexpr int kMaxPort = 65535;

const log::Logger& serverLogger() {
  static const log::Logger instance("Server");
  return instance;
}

// Takes 64 bits so that a large number is judged before it is narrowed to int: 65535 passes, while
// 0 and 65536 do not.
bool validPort(std::int64_t port) {
  return port >= 1 && port <= kMaxPort;
}

// The whole text as a decimal integer (an optional sign allowed), else none.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so the end must have been reached:
  // "8080x" gives none, and so does a number too large for 64 bits.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::string toLower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether the client presented a certificate whose fingerprint is `claimed`.
bool presentedCertificateIs(const http::Request& request, const std::string& claimed) {
  const auto& der = request.peerCertificate();
  return der && http::sha1Fingerprint(*der) == claimed;
}

// The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
// sides. Its running time does not depend on where the texts differ, so a guess cannot be improved
// byte by byte.
bool constantTimeEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The body as the record, or none when it is not JSON, not an object or not that record.
template <class T>
std::optional<T> decodeBody(const std::string& body) {
  try {
    // Only a codec error means a malformed body; other exceptions pass through to the caller.
    return fromJson<T>(body);
  } catch (const RecordCodecError&) {
    return std::nullopt;
  }
}

// The body of a hello or pair request as the record, after the checks both make first (this
// device is discoverable, the body fits and is the record); none once the refusal is sent.
template <class T>
asio::awaitable<std::optional<T>> readDiscoveryBody(ServerContext& context, http::Request& request,
                                                    http::Response& response) {
  // Asked before the body is read, so a device that is not discoverable answers 404 whatever was
  // sent, without touching the body.
  if (!context.container().read(nearbyDevicesPortProvider).isDiscoverable()) {
    co_await sendJsonMessage(response, 404, kNotAvailable);
    co_return std::nullopt;
  }
  const auto body = co_await readBodyText(request);
  if (!body) {
    co_await sendJsonMessage(response, 413, kBodyTooLarge);
    co_return std::nullopt;
  }
  auto decoded = decodeBody<T>(*body);
  if (!decoded) co_await sendJsonMessage(response, 400, kBodyMalformed);
  co_return decoded;
}

// A cancelled wait throws, so in a race built with || this counts as the winner only when the full
// time has passed.
asio::awaitable<void> timerDelay(std::chrono::steady_clock::duration time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

// Runs `fn` on its own; its failure is only logged.
void spawnBackground(asio::any_io_executor executor, std::function<asio::awaitable<void>()> fn) {
  // A lambda coroutine reaches its captures through its closure object, so `fn` is moved into the
  // outer closure instead of being referenced in the caller's frame, which may be gone when the
  // task runs.
  spawnDetached(executor, "run a pairing background task",
                [fn = std::move(fn)]() -> asio::awaitable<void> {
                  try {
                    co_await fn();
                  } catch (const std::exception& error) {
                    serverLogger().fine(std::string("Background task failed: ") + error.what());
                  }
                });
}

}  // namespace

PairingEndpoints::PairingEndpoints(ServerContext& context) : PairingEndpoints(context, Options{}) {}

// The limiters take their clock from options_, not from the moved-from parameter, so options_ must
// stay declared before them in the class.
PairingEndpoints::PairingEndpoints(ServerContext& context, Options options)
    : context_(context),
      options_(std::move(options)),
      infoLimiter_(kInfoCapacity, options_.now),
      pairLimiter_(kPairCapacity, options_.now) {
  if (!options_.decisionDelay) options_.decisionDelay = timerDelay;
}

// Background probes hold their own copy of the alive_ pointer; the cleared flag tells one that
// starts later not to touch this object.
PairingEndpoints::~PairingEndpoints() {
  *alive_ = false;
}

RegisterDto PairingEndpoints::hostDto(const Bound& bound) const {
  return RegisterDto{bound.alias,         std::string(kPlatformName),
                     DeviceType::windows, bound.fingerprint,
                     bound.port,          std::string(wire::kProtocolVersion)};
}

// The handlers capture `this`, so the router must not call them after this object is gone. Alias,
// fingerprint and port are copied into them: replies keep showing these values until the routes
// are registered again.
void PairingEndpoints::registerPairingRoutes(http::Router& router, std::string alias,
                                             std::string fingerprint, int port) {
  Bound bound{std::move(alias), std::move(fingerprint), port};
  router.get(std::string(route::kInfo), [this, bound](http::Request& rq, http::Response& rs) {
    return handleInfo(bound, rq, rs);
  });
  router.post(std::string(route::kHello), [this, bound](http::Request& rq, http::Response& rs) {
    return handleHello(bound, rq, rs);
  });
  router.post(std::string(route::kPair), [this, bound](http::Request& rq, http::Response& rs) {
    return handlePair(bound, rq, rs);
  });
  router.post(std::string(route::kShow),
              [this](http::Request& rq, http::Response& rs) { return handleShow(rq, rs); });
}

// `bound` is taken by value, so it lives in the coroutine's frame across each wait; request and
// response are references that must outlast the handler.
asio::awaitable<void> PairingEndpoints::handleInfo(Bound bound, http::Request& request,
                                                   http::Response& response) {
  const std::string client = request.remoteAddress();
  if (!infoLimiter_.tryAcquire(client)) {
    co_await sendJsonMessage(response, 429, kTooManyRequests);
    co_return;
  }
  const auto deviceId = request.queryParam(wire::kDeviceId);
  // A caller that names this device's own fingerprint has found itself, and is told so even when
  // the device is not discoverable.
  if (deviceId && *deviceId == bound.fingerprint) {
    co_await sendJsonMessage(response, 412, kSelfDiscovered);
    co_return;
  }
  auto& nearby = context_.container().read(nearbyDevicesPortProvider);
  if (!nearby.isDiscoverable()) {
    co_await sendJsonMessage(response, 404, kNotAvailable);
    co_return;
  }
  std::optional<std::int64_t> probePort;
  if (request.query().has(wire::kAnnounce)) {
    const auto portText = request.queryParam(wire::kPort);
    // An announcement without a port is taken to use this host's own port. One that does not parse
    // is logged as "invalid" and leads to no probe; "70000" parses and is logged, but fails the
    // range check below.
    probePort = portText ? parseInteger(*portText) : std::optional<std::int64_t>(bound.port);
    addHostNetworkLog(context_.container(),
                      "[TCP] Received /INFO from " + client + ":" +
                          (probePort ? std::to_string(*probePort) : std::string("invalid")));
  }
  const std::string reply = toJson(hostDto(bound));
  co_await sendJson(response, 200, reply);
  // The probe starts after the reply, so the announcing peer does not wait for a request back to
  // itself.
  if (probePort && validPort(*probePort)) {
    const auto executor = co_await asio::this_coro::executor;
    spawnBackground(executor,
                    [this, alive = alive_, client, port = static_cast<int>(*probePort),
                     deviceId]() -> asio::awaitable<void> {
                      if (!*alive) co_return;
                      co_await probeAnnouncedPeer(client, port, deviceId);
                    });
  }
}

asio::awaitable<void> PairingEndpoints::probeAnnouncedPeer(std::string address, int port,
                                                           std::optional<std::string> expected) {
  auto& nearby = context_.container().read(nearbyDevicesPortProvider);
  if (!nearby.isDiscoverable()) co_return;
  // A peer already listed at this address and port needs no probe, unless it announced another
  // fingerprint than the listed one, as when a different device has taken over the address. Letter
  // case is ignored in that comparison.
  if (auto listed = nearby.listedAt(address); listed && listed->port == port) {
    if (!expected || toLower(listed->fingerprint) == toLower(*expected)) co_return;
  }
  auto device = co_await nearby.probeInfo(address, port, expected);
  // Discoverability is asked again because it may have been switched off while the probe was
  // waiting; the result is then dropped.
  if (device && nearby.isDiscoverable()) nearby.upsertDevice(std::move(*device));
}

asio::awaitable<void> PairingEndpoints::handleHello(Bound bound, http::Request& request,
                                                    http::Response& response) {
  auto& container = context_.container();
  auto& nearby = container.read(nearbyDevicesPortProvider);
  const auto decoded = co_await readDiscoveryBody<RegisterDto>(context_, request, response);
  if (!decoded) co_return;
  const RegisterDto& sender = *decoded;
  if (sender.fingerprint == bound.fingerprint) {
    co_await sendJsonMessage(response, 412, kSelfDiscovered);
    co_return;
  }
  // Only protocol versions that begin with a capital "L" are accepted here; "2.0", for example,
  // gets 405.
  if (!sender.version.starts_with('L')) {
    co_await sendJsonMessage(response, 405, kNotAllowed);
    co_return;
  }
  if (!sender.port || !validPort(*sender.port)) {
    co_await sendJsonMessage(response, 400, kPortInvalid);
    co_return;
  }
  // The body is only a claim. It must match the certificate of the connection before anything is
  // stored, or a peer could put its own address on another device's entry.
  if (!presentedCertificateIs(request, sender.fingerprint)) {
    co_await sendJsonMessage(response, 405, kNotAllowed);
    co_return;
  }
  const std::string client = request.remoteAddress();
  Device device{client,       *sender.port,       sender.fingerprint,
                sender.alias, sender.deviceModel, sender.deviceType.value_or(DeviceType::unknown)};
  addHostNetworkLog(container, "[TCP] Received /HELLO from " + sender.alias + ", " + client + ":" +
                                   std::to_string(*sender.port));
  nearby.upsertDevice(device);
  // A trusted device may have moved or been renamed, so its endpoint is refreshed with the address
  // seen on this connection and the port it names. The reply waits until the action has finished.
  UpdateTrustedEndpointAction refresh{sender.fingerprint, sender.alias, client, *sender.port};
  co_await container.read(trustedDevicesProvider).dispatch(std::move(refresh));
  std::string reply = toJson(hostDto(bound));
  co_await sendJson(response, 200, std::move(reply));
}

// Ends any wait still open on the channel and takes the request out of the server state. A
// decision already sent stays readable, because closing does not change it.
void PairingEndpoints::clearPending(const std::shared_ptr<PairDecisionChannel>& channel) {
  channel->close();
  // Only this request's own pending entry: after a restart the state may hold another.
  context_.updateServerState([&](const std::optional<ServerState>& state) {
    if (!state || pendingChannel(*state) != channel) return state;
    return std::optional<ServerState>(withoutPending(*state));
  });
}

asio::awaitable<void> PairingEndpoints::askUser(FavoriteDevice candidate,
                                                std::shared_ptr<PairDecisionChannel> channel) {
  auto& container = context_.container();
  auto& ui = container.read(uiPortProvider);
  // Without a shown navigator there is no page to ask on. Returning without a decision leaves the
  // request waiting for respondToPairRequest or the time limit.
  if (co_await ui.rootNavigator() != NavigatorPresence::shown) co_return;
  const auto executor = co_await asio::this_coro::executor;
  auto approval = co_await ui.showPairingApprovalDialog(std::move(candidate));
  if (approval.choice != PairingApproval::Choice::accept) {
    // Every choice other than accept is a refusal. If the channel has closed meanwhile, this send
    // does nothing.
    channel->send(false);
    co_return;
  }
  // An accept that crossed the end of the wait (the limit, a decision from elsewhere, a
  // stopping server) comes too late: the requester hears a refusal, so nothing is stored.
  const auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
  if (cancelled != asio::cancellation_type::none || channel->isClosed()) co_return;
  // Taken in time, the accept is carried out whole: a wait that ends during the store must
  // not cut it short after the record reached the disk, and the approval follows it.
  co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
  // What the approval page does on accept: store the (possibly edited) candidate, then
  // approve, then tell the user.
  const std::string name = approval.device.displayName();
  // The name was read first because the device is moved from here.
  UpsertTrustedDeviceAction store{std::move(approval.device)};
  co_await container.read(trustedDevicesProvider).dispatch(std::move(store));
  channel->send(true);
  // The pair request waits for this coroutine to end, so the message is shown in the background
  // and does not delay the reply.
  spawnBackground(executor,
                  [&ui, text = i18n::t().devices.pairedWith(name)]() -> asio::awaitable<void> {
                    co_await ui.showInfoSnackBar(text);
                  });
}

asio::awaitable<void> PairingEndpoints::handlePair(Bound bound, http::Request& request,
                                                   http::Response& response) {
  auto& container = context_.container();
  const std::string client = request.remoteAddress();
  // Taken before all other checks, so requests that are refused later count against the address
  // too.
  if (!pairLimiter_.tryAcquire(client)) {
    co_await sendJsonMessage(response, 429, kTooManyRequests);
    co_return;
  }
  const auto decoded = co_await readDiscoveryBody<PairDto>(context_, request, response);
  if (!decoded) co_return;
  const PairDto& pair = *decoded;
  const RegisterDto& info = pair.info;
  // From here to publishing the pending request nothing waits, so at most one request can
  // be pending.
  if (!presentedCertificateIs(request, info.fingerprint)) {
    co_await sendJsonMessage(response, 403, kDeclined);
    co_return;
  }
  const ServerState& state = context_.readServerState();
  if (state.pairResponseHandler) {
    // While device A is pending, a second request from A gets 429 and one from device B gets 409,
    // both with the same text.
    const bool same = state.pairFingerprint && *state.pairFingerprint == info.fingerprint;
    co_await sendJsonMessage(response, same ? 429 : 409, kBlocked);
    co_return;
  }
  if (!info.version.starts_with('L')) {
    co_await sendJsonMessage(response, 405, kNotAllowed);
    co_return;
  }
  auto& trusted = container.read(trustedDevicesProvider);
  const auto existing = trusted.findByFingerprint(info.fingerprint);
  const HostSettings settings = readHostSettings(container);
  // With blockUnpaired set, only a stored device that has a pairId gets past this point. Others
  // see the same 404 and text as from a device that is not discoverable.
  if (settings.blockUnpaired && (!existing || !existing->pairId)) {
    co_await sendJsonMessage(response, 404, kNotAvailable);
    co_return;
  }
  addHostNetworkLog(container, "[TCP] Received /PAIR from " + info.alias + ", " + client);
  const auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<PairDecisionChannel>(executor);
  context_.updateServerState([&](const std::optional<ServerState>& current) {
    return std::optional<ServerState>(withPending(*current, info.fingerprint, channel));
  });

  std::optional<bool> decision;
  // The pending entry is now published and must be removed however this ends: the catch clears it
  // and rethrows, the normal path clears it below. Left behind, it would have later pair requests
  // refused with 409 or 429.
  try {
    auto& ui = container.read(uiPortProvider);
    const WindowState window = co_await ui.windowState();
    // The window is raised unless it is visible, focused and not minimised; one that is visible
    // behind another window is raised too.
    if (window.minimised || !(window.visible && window.focused)) {
      co_await ui.showAndFocusWindow();
    }
    FavoriteDevice candidate;
    candidate.id = newPairingIdentifier(container);
    candidate.fingerprint = info.fingerprint;
    candidate.ip = client;
    // A requester that names no port is assumed to listen on the same port as this host.
    candidate.port = info.port.value_or(bound.port);
    candidate.alias = info.alias;
    candidate.deviceType = info.deviceType.value_or(DeviceType::unknown);
    candidate.deviceModel = info.deviceModel;
    candidate.pairId = pair.pairId;
    // A device that is already trusted keeps its edited alias, permissions and hidden flag when it
    // pairs again. A new one starts with reading allowed, writing as the settings say, and not
    // hidden.
    candidate.editedAlias = existing ? existing->editedAlias : std::nullopt;
    candidate.allowRead = existing ? existing->allowRead : true;
    candidate.allowWrite = existing ? existing->allowWrite : settings.defaultAllowWrite;
    candidate.hideDevice = existing ? existing->hideDevice : false;

    // A decision may also come through respondToPairRequest while the page is open; it
    // ends the wait and closes the page. Without a page only that decision can come.
    auto decide = [&](FavoriteDevice shown) -> asio::awaitable<void> {
      // The operator || ends with the first side that succeeds and cancels the other. askUser may
      // also return without a decision when there is no page, which is why the channel is awaited
      // once more below.
      co_await (askUser(std::move(shown), channel) || channel->wait());
      co_await channel->wait();
    };
    // The limit closes the page (the losing wait is cancelled): that counts as a decline.
    co_await (decide(std::move(candidate)) || options_.decisionDelay(options_.decisionLimit));
    // Both sides of the race have ended by now, even a cancelled one. An accept that was still
    // being stored when the limit passed has therefore been sent already and counts. No value
    // means that nobody decided in time.
    decision = channel->decision();
  } catch (...) {
    clearPending(channel);
    throw;
  }
  clearPending(channel);

  std::optional<FavoriteDevice> stored;
  // Looked up afresh because the store ran during the wait; `existing` still shows the time before
  // it.
  if (decision.value_or(false)) stored = trusted.findByFingerprint(info.fingerprint);
  if (!stored) {
    // Also when the page approved but nothing was stored: the requester must not be told
    // it paired with an identifier this host does not know.
    addHostNetworkLog(container, "[TCP] Declined pairing with " + info.alias + ", " + client);
    co_await sendJsonMessage(response, 403, kDeclined);
    co_return;
  }
  addHostNetworkLog(container, "[TCP] Approved pairing with " + info.alias + ", " + client);
  // The identifier comes from the stored record, not from the candidate, so the requester receives
  // the one this host will find again.
  const std::string reply = toJson(PairDto{hostDto(bound), stored->id});
  co_await sendJson(response, 200, reply);
}

// Does nothing when no request is pending. Approving here stores no device: the pairing succeeds
// only if the fingerprint is among the trusted devices when the request looks it up, otherwise the
// requester gets 403.
void PairingEndpoints::respondToPairRequest(bool decision) {
  const ServerState& state = context_.readServerState();
  if (state.pairResponseHandler) state.pairResponseHandler->send(decision);
}

asio::awaitable<void> PairingEndpoints::handleShow(http::Request& request,
                                                   http::Response& response) {
  auto& container = context_.container();
  const auto token = request.queryParam(wire::kToken);
  // Only a second instance on this computer may raise the window.
  std::string expected;
  if (request.remoteIp().is_loopback()) {
    // The token is fetched for loopback callers only; for others `expected` stays empty and the
    // check below refuses them.
    expected = co_await container.read(hostServicesProvider).singleInstanceToken();
  }
  // An empty stored token must refuse too, since it would otherwise equal an empty token
  // parameter.
  const bool accepted = request.remoteIp().is_loopback() && token && !expected.empty() &&
                        constantTimeEquals(*token, expected);
  if (!accepted) {
    co_await sendJson(response, 403, "{}");
    co_return;
  }
  auto& ui = container.read(uiPortProvider);
  const auto executor = co_await asio::this_coro::executor;
  // Raised in the background, so the second instance gets its reply without waiting for the
  // window, and a failure there is only logged.
  spawnBackground(executor, [&ui]() -> asio::awaitable<void> { co_await ui.showAndFocusWindow(); });
  co_await sendJson(response, 200, "{}");
}

}  // namespace qv
