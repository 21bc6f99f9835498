#pragma once
// The one HTTPS server of the application: started on the configured port with the
// device's identity, proven to answer before it is published, stopped with the clean-up
// of uploads in progress. Its state is the ServerState record, absent while stopped.
// Start, stop and the restarts run one at a time, in the order they were called.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/pairing_endpoints.hpp"
#include "host/server_context.hpp"
#include "platform/async/fifo_lock.hpp"
#include "platform/logger/logger.hpp"

namespace qv {

namespace http {
class Server;
}

namespace asio = boost::asio;

// The readiness check gave up; `url` is the address it probed.
class HttpsReadinessError : public std::runtime_error {
 public:
  HttpsReadinessError(const std::string& lastError, std::string url)
      : std::runtime_error("HTTPS server did not become ready: " + lastError),
        url_(std::move(url)) {}
  const std::string& url() const { return url_; }

 private:
  std::string url_;
};

class ServerController : public ServerStateNotifier {
 public:
  static constexpr int kDefaultPort = 41288;
  static constexpr int kReadinessAttempts = 20;
  static constexpr std::chrono::milliseconds kReadinessConnectLimit{500};
  // Our own server answers at once; this only keeps a wedged listener from hanging start.
  static constexpr std::chrono::milliseconds kReadinessReplyLimit{2000};
  static constexpr std::chrono::milliseconds kReadinessRetryDelay{50};
  static constexpr std::size_t kReadinessBodyLimit = 65536;

  explicit ServerController(ProviderContainer& container,
                            PairingEndpoints::Options pairingOptions = {});
  ~ServerController() override;

  // Nothing when the server already runs. Bind and readiness failures reach the caller
  // and publish nothing.
  asio::awaitable<std::optional<ServerState>> start(std::string alias, int port);
  asio::awaitable<std::optional<ServerState>> startFromSettings();
  asio::awaitable<std::optional<ServerState>> restart();
  asio::awaitable<std::optional<ServerState>> restartWith(std::string alias, int port);
  // Succeeds also when the server is not running.
  asio::awaitable<void> stop();

  ServerContext& context() { return context_; }
  PairingEndpoints& pairingEndpoints() { return pairing_; }
  // The listener itself, for diagnostics and tests; null while stopped.
  const http::Server* listener() const { return server_.get(); }

 private:
  asio::awaitable<std::optional<ServerState>> startLocked(std::string alias, int port);
  asio::awaitable<void> stopLocked();
  asio::awaitable<void> awaitHttpsReady(const std::string& fingerprint, int port);

  ProviderContainer& container_;
  ServerContext context_;
  PairingEndpoints pairing_;
  log::Logger logger_{"Server"};
  // Start, stop and restarts take turns, so that a restart can never interleave with a stop
  // and leave a listener behind that no state names.
  FifoLock chain_;
  std::shared_ptr<http::Server> server_;
};

extern const Provider<ServerController> serverProvider;

}  // namespace qv
