/*
 * Runs the life cycle of the HTTPS listener. The public methods take a turn on the lock and then
 * call startLocked and stopLocked, which do the work and rely on that turn being held. A start
 * builds the router and listener, probes it over loopback, and only then stores the server and
 * publishes the state. A stop runs the clean-up hooks around closing the listener and clears the
 * state last.
 */
#include "host/server_controller.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "host/file_api_frame.hpp"
#include "host/host_services.hpp"
#include "host/server_hooks.hpp"
#include "host/trusted_devices.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/http/client.hpp"
#include "platform/http/query.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"
#include "platform/http/tls_context.hpp"
#include "platform/protocol/routes.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/device_name.hpp"

namespace qv {

namespace {

// The only status awaitHttpsReady accepts; a 200 would count as a failed attempt and be retried.
constexpr int kReadyStatus = 412;
constexpr std::string_view kListenAddress = "0.0.0.0";
constexpr std::string_view kProbeHost = "127.0.0.1";

// Strips ASCII blanks only. A name made of nothing but blanks becomes empty, which makes
// startLocked fall back to the computer name.
std::string trim(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The state's handle on the listener.
struct ListenerHandle final : ServerHandle {
  // Shares ownership, so a copy of the published state keeps the server object alive even after
  // the controller has stopped it and let go.
  explicit ListenerHandle(std::shared_ptr<http::Server> s) : server(std::move(s)) {}
  std::shared_ptr<http::Server> server;
};

}  // namespace

// The context refers to this controller as its notifier, and the pairing endpoints refer to the
// context, so context_ must stay declared before pairing_.
ServerController::ServerController(ProviderContainer& container,
                                   PairingEndpoints::Options pairingOptions)
    : ServerStateNotifier(std::nullopt),
      container_(container),
      context_(container, *this),
      pairing_(context_, std::move(pairingOptions)) {}

// A destructor cannot await, so only the listener is stopped here; the hooks and the history drain
// run only through stop or a restart.
ServerController::~ServerController() {
  if (server_) server_->stop();
}

asio::awaitable<std::optional<ServerState>> ServerController::start(std::string alias, int port) {
  // The turn is held until the coroutine ends, so the whole start, readiness probe included,
  // finishes before the next queued operation begins.
  auto turn = co_await chain_.acquire();
  co_return co_await startLocked(std::move(alias), port);
}

asio::awaitable<std::optional<ServerState>> ServerController::startFromSettings() {
  auto turn = co_await chain_.acquire();
  // Read after the turn is granted, so settings changed while waiting in the queue are the ones
  // used.
  const HostSettings settings = readHostSettings(container_);
  co_return co_await startLocked(settings.deviceName, settings.port);
}

asio::awaitable<std::optional<ServerState>> ServerController::restart() {
  auto turn = co_await chain_.acquire();
  // Stop and start share one turn. Calling the public methods here would wait for a turn that this
  // coroutine already holds. If the start then fails, the server stays stopped.
  co_await stopLocked();
  const HostSettings settings = readHostSettings(container_);
  co_return co_await startLocked(settings.deviceName, settings.port);
}

asio::awaitable<std::optional<ServerState>> ServerController::restartWith(std::string alias,
                                                                          int port) {
  auto turn = co_await chain_.acquire();
  co_await stopLocked();
  co_return co_await startLocked(std::move(alias), port);
}

asio::awaitable<void> ServerController::stop() {
  auto turn = co_await chain_.acquire();
  co_await stopLocked();
}

asio::awaitable<std::optional<ServerState>> ServerController::startLocked(std::string alias,
                                                                          int port) {
  // The state, not server_, decides whether the server runs; an empty result tells the caller that
  // nothing was started.
  if (state()) {
    logger_.info("Server already running.");
    co_return std::nullopt;
  }
  alias = trim(alias);
  if (alias.empty()) {
    try {
      alias = co_await onPool([] { return getDeviceName(); });
    } catch (const std::exception& error) {
      logger_.warning("Could not read the computer name", error.what());
      alias = kDefaultDeviceName;
    }
  }
  // An out-of-range port is replaced, not rejected: 0 or 70000 becomes 41288. The later narrowing
  // to 16 bits therefore loses nothing.
  if (port < 1 || port > 65535) port = kDefaultPort;

  auto& hooks = container_.read(serverLifecycleHooksProvider);
  const HostIdentity identity = readHostIdentity(container_);
  auto router = std::make_shared<http::Router>();
  pairing_.registerPairingRoutes(*router, alias, identity.fingerprint, port);
  hooks.registerFileRoutes(*router);

  logger_.info("Starting server...");
  auto tls = http::makeServerTlsContext({identity.certificate, identity.privateKey});
  const auto executor = co_await asio::this_coro::executor;
  auto server = std::make_shared<http::Server>(executor, std::move(tls), std::move(router));
  TrustedDevicesNotifier& trusted = container_.read(trustedDevicesProvider);
  // The device list is asked whenever the server runs this test, so the answer follows the list's
  // current content. The captured reference must stay valid as long as the server may call it.
  server->setPairedAddressTest(
      [&trusted](const asio::ip::address& address) { return trusted.hasDeviceAt(address); });
  server->start(kListenAddress, static_cast<std::uint16_t>(port));
  try {
    co_await awaitHttpsReady(identity.fingerprint, port);
  } catch (...) {
    // The listener is already open but not yet in server_, so no later stop could reach it; it has
    // to be closed here before the error goes on.
    server->stop();
    throw;
  }

  // Nothing suspends between storing the server and publishing the state, so other coroutines on
  // this executor never find one without the other.
  server_ = server;
  ServerState published;
  published.httpServer = std::make_shared<ListenerHandle>(server);
  published.alias = alias;
  published.port = port;
  setState(published);
  logger_.info("Server started. (Port: " + std::to_string(port) + ", HTTPS only)");

  // Discovery starts after the state is published and runs detached: its failure is logged and
  // leaves the server running.
  if (readHostSettings(container_).mdnsScan) {
    const auto report = [this](std::exception_ptr error) {
      if (!error) return;
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        logger_.warning("Multicast DNS did not start", e.what());
      }
    };
    asio::co_spawn(executor, hooks.advertise(port), report);
    asio::co_spawn(executor, hooks.startBrowsing(), report);
  }
  co_return published;
}

// Needs the turn held by the caller. It also runs every step when no server is running, so
// leftovers are cleared in that case too.
asio::awaitable<void> ServerController::stopLocked() {
  logger_.info("Stopping server...");
  auto& hooks = container_.read(serverLifecycleHooksProvider);
  // A failing clean-up step must not keep the listener alive.
  const auto step = [this](const char* what, asio::awaitable<void> task) -> asio::awaitable<void> {
    try {
      co_await std::move(task);
    } catch (const std::exception& error) {
      logger_.warning(std::string(what) + " failed", error.what());
    }
  };
  {
    auto task = hooks.stopAdvertising();
    co_await step("Stopping multicast DNS advertising", std::move(task));
  }
  {
    auto task = hooks.stopBrowsing();
    co_await step("Stopping the multicast DNS browse", std::move(task));
  }
  {
    auto task = hooks.cancelAllUploadSessions();
    co_await step("Canceling upload sessions", std::move(task));
  }
  {
    auto task = hooks.clearIncomingTransfers();
    co_await step("Clearing incoming transfers", std::move(task));
  }
  // server_ is emptied before the stop call, and a null value skips it. The listener closes before
  // the history drain, so that the drain comes after downloads have been cut off.
  if (auto server = std::exchange(server_, nullptr)) server->stop();
  {
    // Downloads that ended just before leave their history entries being written.
    auto task = container_.read(fileApiHandlersProvider).drainHistory();
    co_await step("Writing the last history entries", std::move(task));
  }
  // Cleared last, so readers of the state still see a running server while the hooks above do
  // their work.
  setState(std::nullopt);
  logger_.info("Server stopped.");
}

// Makes up to 20 attempts with a 50 ms pause between them. If every connection is refused at once,
// it gives up after 19 pauses, about 950 ms; slow replies stretch this up to the limits of each
// step.
asio::awaitable<void> ServerController::awaitHttpsReady(const std::string& fingerprint, int port) {
  const std::string target = std::string(route::kInfo) + "?" + std::string(wire::kDeviceId) + "=" +
                             http::percentEncodeComponent(fingerprint);
  const std::string url =
      "https://" + std::string(kProbeHost) + ":" + std::to_string(port) + target;
  const auto executor = co_await asio::this_coro::executor;
  auto tls = http::makeClientTlsContext(nullptr);
  std::string lastError;
  for (int attempt = 0; attempt < kReadinessAttempts; ++attempt) {
    http::HttpsConnection connection(executor, tls);
    try {
      const std::string host(kProbeHost);
      co_await connection.connect(host, static_cast<std::uint16_t>(port), kReadinessConnectLimit,
                                  nullptr);
      const http::ClientRequest request{"GET", target, {}};
      co_await connection.send(request, {}, kReadinessReplyLimit);
      const auto head = co_await connection.readHead(kReadinessReplyLimit);
      // The body is read before the status is judged, so a reply that breaks off midway counts as
      // a failed attempt even with the right status.
      co_await connection.readBodyAll(kReadinessBodyLimit, kReadinessReplyLimit);
      if (head.status == kReadyStatus) {
        connection.close();
        co_return;
      }
      lastError = "Unexpected HTTPS readiness response: " + std::to_string(head.status);
    } catch (const std::exception& error) {
      lastError = error.what();
    }
    connection.close();
    if (attempt + 1 < kReadinessAttempts) {
      asio::steady_timer pause(executor, kReadinessRetryDelay);
      // as_tuple hands over the timer's error as a value, so an interrupted pause leads to the
      // next attempt instead of an exception.
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
  // Carries only the last attempt's failure; earlier ones are overwritten.
  throw HttpsReadinessError(lastError, url);
}

const Provider<ServerController> serverProvider{
    "serverProvider",
    [](ProviderContainer& container) { return std::make_shared<ServerController>(container); }};

}  // namespace qv
