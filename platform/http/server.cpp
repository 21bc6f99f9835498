#include "platform/http/server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <list>
#include <map>
#include <stdexcept>

#include "platform/async/spawn.hpp"
#include "platform/http/detail/body_decoder.hpp"
#include "platform/http/detail/socket_tls.hpp"
#include "platform/http/serve_connection.hpp"
#include "platform/http/serving_memory.hpp"
#include "platform/logger/logger.hpp"

namespace qv::http {

namespace {

using tcp = asio::ip::tcp;

// A client must finish its TLS handshake within this time.
constexpr std::chrono::milliseconds kHandshakeTimeout{10'000};
// A kept-alive connection waiting longer than this for its next request is closed.
constexpr std::chrono::milliseconds kIdleTimeout{120'000};
constexpr int kListenBacklog = 512;
// Bytes a connection may queue in the kernel beyond what is already on its way: the socket
// is writable again only below this, so each reply is encrypted shortly before it leaves.
// (Measured on loopback with curl, where the other end then reads bytes still in the
// processor's cache: curl needed about a tenth less CPU per GiB, and 64 KiB was faster than
// no bound, 32 KiB, 128 KiB and 256 KiB.)
constexpr int kUnsentLowWater = 64 * 1024;

// TCP_NOTSENT_LOWAT as a socket option Asio can set.
struct UnsentLowWater {
  int bytes;
  template <class Protocol>
  int level(const Protocol&) const {
    return IPPROTO_TCP;
  }
  template <class Protocol>
  int name(const Protocol&) const {
    return TCP_NOTSENT_LOWAT;
  }
  template <class Protocol>
  const int* data(const Protocol&) const {
    return &bytes;
  }
  template <class Protocol>
  std::size_t size(const Protocol&) const {
    return sizeof bytes;
  }
};
// At most one line about refused connections per this interval (with their count).
constexpr std::chrono::seconds kRefusalLogInterval{10};
// A failed accept (out of descriptors, say) is tried again after a pause that doubles with
// each failure in a row, up to the longest.
constexpr std::chrono::milliseconds kAcceptRetryFirst{50};
constexpr std::chrono::milliseconds kAcceptRetryLongest{1000};

const log::Logger& logger() {
  static const log::Logger instance("Http");
  return instance;
}

}  // namespace

struct Server::State {
  asio::any_io_executor executor;
  std::shared_ptr<asio::ssl::context> tls;
  std::shared_ptr<const Router> router;
  PairedAddressTest isPaired;
  std::optional<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  std::list<detail::Transport*> connections;
  // Accepted connections still open, in total and by client address.
  std::size_t admitted = 0;
  std::map<asio::ip::address, std::size_t> admittedByAddress;
  std::size_t refusedSinceLog = 0;
  std::optional<std::chrono::steady_clock::time_point> lastRefusalLog;
  bool running = false;
  std::uint64_t generation = 0;
};

namespace {

// An IPv4 client on a dual-stack socket counts as its IPv4 address.
asio::ip::address plainAddress(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

// One admitted connection's place in the counts, given back when the connection ends.
class AdmissionSlot {
 public:
  AdmissionSlot(std::shared_ptr<Server::State> state, asio::ip::address address)
      : state_(std::move(state)), address_(address) {
    ++state_->admitted;
    ++state_->admittedByAddress[address_];
  }
  AdmissionSlot(AdmissionSlot&& other) noexcept
      : state_(std::move(other.state_)), address_(other.address_) {}
  AdmissionSlot(const AdmissionSlot&) = delete;
  AdmissionSlot& operator=(const AdmissionSlot&) = delete;
  AdmissionSlot& operator=(AdmissionSlot&&) = delete;
  ~AdmissionSlot() {
    if (!state_) return;
    --state_->admitted;
    auto found = state_->admittedByAddress.find(address_);
    if (found != state_->admittedByAddress.end() && --found->second == 0) {
      state_->admittedByAddress.erase(found);
    }
  }

 private:
  std::shared_ptr<Server::State> state_;
  asio::ip::address address_;
};

// Why a new connection from `address` is refused, or none when it may be served.
std::optional<std::string> refusal(const Server::State& state, const asio::ip::address& address) {
  const bool paired = state.isPaired && state.isPaired(address);
  const std::size_t total =
      paired ? Server::kMaxConnections : Server::kMaxConnections - Server::kPairedReserve;
  if (state.admitted >= total) {
    return std::to_string(state.admitted) + " connections are open";
  }
  const std::size_t perAddress =
      paired ? Server::kMaxConnectionsPerPairedAddress : Server::kMaxConnectionsPerAddress;
  auto found = state.admittedByAddress.find(address);
  if (found != state.admittedByAddress.end() && found->second >= perAddress) {
    return std::to_string(found->second) + " connections from that address are open";
  }
  return std::nullopt;
}

void noteRefusal(Server::State& state, const asio::ip::address& address, const std::string& why) {
  ++state.refusedSinceLog;
  const auto now = std::chrono::steady_clock::now();
  if (state.lastRefusalLog && now - *state.lastRefusalLog < kRefusalLogInterval) return;
  logger().warning("Refused " + std::to_string(state.refusedSinceLog) +
                   " connection(s), the latest from " + address.to_string() + ": " + why);
  state.refusedSinceLog = 0;
  state.lastRefusalLog = now;
}

asio::awaitable<void> runConnection(std::shared_ptr<Server::State> state, tcp::socket socket,
                                    std::uint64_t generation, [[maybe_unused]] AdmissionSlot slot) {
  detail::SocketTls transport(std::move(socket), state->tls->native_handle());
  if (!state->running || state->generation != generation) co_return;
  auto entry = state->connections.insert(state->connections.end(), &transport);
  struct Unregister {
    std::shared_ptr<Server::State> state;
    std::list<detail::Transport*>::iterator entry;
    ~Unregister() { state->connections.erase(entry); }
  } unregister{state, entry};

  boost::system::error_code ec;
  transport.socket().set_option(tcp::no_delay(true), ec);
  transport.socket().set_option(UnsentLowWater{kUnsentLowWater}, ec);
  const auto remote = transport.socket().remote_endpoint(ec);
  if (ec) co_return;
  transport.attach();

  {
    detail::Deadline deadline(state->executor, transport);
    deadline.armTotal(kHandshakeTimeout);
    const auto handshakeError = co_await transport.handshake(detail::SocketTls::Role::server);
    deadline.disarm();
    if (handshakeError) {
      transport.close();
      co_return;
    }
  }

  ConnectionInfo info;
  info.remoteAddress = remote.address();
  info.remotePort = remote.port();
  info.peerCertificate = transport.peerCertificate();
  const std::shared_ptr<const Router> router = state->router;
  co_await detail::serveTransport(transport, *router, std::move(info), kIdleTimeout);
  transport.close();
}

asio::awaitable<void> acceptLoop(std::shared_ptr<Server::State> state, std::uint64_t generation) {
  std::chrono::milliseconds retryDelay = kAcceptRetryFirst;
  std::size_t failures = 0;
  for (;;) {
    if (!state->running || state->generation != generation || !state->acceptor) co_return;
    auto [ec, socket] = co_await state->acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    if (!state->running || state->generation != generation) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
      // Out of descriptors and the like: keep serving the connections there are, and try
      // again after a pause instead of at once (which would only fail again, in a spin).
      if (failures++ == 0) {
        logger().warning("Could not accept a connection; trying again shortly", ec.message());
      } else {
        logger().fine("Accepting a connection failed again: " + ec.message());
      }
      asio::steady_timer pause(state->executor, retryDelay);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      retryDelay = std::min(retryDelay * 2, kAcceptRetryLongest);
      continue;
    }
    if (failures > 0) {
      logger().info("Accepting connections again after " + std::to_string(failures) +
                    " failed attempts");
      failures = 0;
      retryDelay = kAcceptRetryFirst;
    }
    boost::system::error_code endpointError;
    const auto remote = socket.remote_endpoint(endpointError);
    if (endpointError) continue;  // gone already
    const asio::ip::address address = plainAddress(remote.address());
    if (auto why = refusal(*state, address)) {
      noteRefusal(*state, address, *why);
      continue;  // closed as the socket goes
    }
    AdmissionSlot slot(state, address);
    spawnDetached(state->executor, "serve a connection",
                  runConnection(state, std::move(socket), generation, std::move(slot)));
  }
}

}  // namespace

Server::Server(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> tls,
               std::shared_ptr<const Router> router)
    : state_(std::make_shared<State>()) {
  returnLargeBuffersWhenFreed();
  state_->executor = std::move(executor);
  state_->tls = std::move(tls);
  state_->router = std::move(router);
}

Server::~Server() {
  stop();
}

void Server::start(std::string_view address, std::uint16_t port) {
  if (state_->running) throw std::logic_error("The server is already running");
  const tcp::endpoint endpoint(asio::ip::make_address(std::string(address)), port);
  tcp::acceptor acceptor(state_->executor);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(kListenBacklog);
  state_->port = acceptor.local_endpoint().port();
  state_->acceptor.emplace(std::move(acceptor));
  state_->running = true;
  ++state_->generation;
  spawnDetached(state_->executor, "accept connections", acceptLoop(state_, state_->generation));
}

void Server::stop() {
  if (!state_->running) return;
  state_->running = false;
  ++state_->generation;
  boost::system::error_code ignored;
  state_->acceptor->close(ignored);
  state_->acceptor.reset();
  state_->port = 0;
  for (detail::Transport* transport : state_->connections) {
    if (!transport->closing) transport->close();
  }
}

bool Server::running() const {
  return state_->running;
}
std::uint16_t Server::port() const {
  return state_->port;
}
std::size_t Server::openConnections() const {
  return state_->connections.size();
}

void Server::setPairedAddressTest(PairedAddressTest isPaired) {
  state_->isPaired = std::move(isPaired);
}

}  // namespace qv::http
