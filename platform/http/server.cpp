#include "platform/http/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <list>
#include <stdexcept>

#include "platform/async/spawn.hpp"
#include "platform/http/detail/body_decoder.hpp"
#include "platform/http/detail/socket_tls.hpp"
#include "platform/http/serve_connection.hpp"
#include "platform/logger/logger.hpp"

namespace qv::http {

namespace {

using tcp = asio::ip::tcp;

// A client must finish its TLS handshake within this time.
constexpr std::chrono::milliseconds kHandshakeTimeout{10'000};
// A kept-alive connection waiting longer than this for its next request is closed.
constexpr std::chrono::milliseconds kIdleTimeout{120'000};
constexpr int kListenBacklog = 512;

}  // namespace

struct Server::State {
  asio::any_io_executor executor;
  std::shared_ptr<asio::ssl::context> tls;
  std::shared_ptr<const Router> router;
  std::optional<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  std::list<detail::Transport*> connections;
  bool running = false;
  std::uint64_t generation = 0;
};

namespace {

asio::awaitable<void> runConnection(std::shared_ptr<Server::State> state, tcp::socket socket,
                                    std::uint64_t generation) {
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
  for (;;) {
    if (!state->running || state->generation != generation || !state->acceptor) co_return;
    auto [ec, socket] = co_await state->acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    if (!state->running || state->generation != generation) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
      // Out of descriptors and the like: keep serving the connections there are.
      continue;
    }
    spawnDetached(state->executor, "serve a connection",
                  runConnection(state, std::move(socket), generation));
  }
}

}  // namespace

Server::Server(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> tls,
               std::shared_ptr<const Router> router)
    : state_(std::make_shared<State>()) {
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
  for (detail::Transport* transport : state_->connections) transport->close();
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

}  // namespace qv::http
