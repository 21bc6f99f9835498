#pragma once
// Shared pieces of the client's tests: identities made on the fly, a runner that drives an
// io_context on the test thread until one coroutine ends, and a scripted HTTPS peer whose
// routes the test writes.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "client/certificate_pins.hpp"
#include "client/peer_http_clients.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"
#include "platform/http/testing/test_tls.hpp"
#include "platform/http/tls_context.hpp"
#include "platform/state/provider_container.hpp"
#include "records/device.hpp"
#include "records/favorite_device.hpp"

namespace qv::testing {

namespace asio = boost::asio;

using http::testing::clientIdentity;
using http::testing::makeIdentity;
using http::testing::serverIdentity;
using http::testing::TestIdentity;
const TestIdentity& impostorIdentity();

using http::testing::runTask;
using http::testing::settle;

inline asio::awaitable<void> sleepFor(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

// An HTTPS server on 127.0.0.1 with the test's routes, run on the test's io_context.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(asio::io_context& io, const TestIdentity& identity = serverIdentity());
  ~ScriptedPeer();
  // Routes must be added before start().
  http::Router& router() { return *router_; }
  void start();
  int port() const { return port_; }
  const TestIdentity& identity() const { return identity_; }
  // The device record a client would hold for this peer.
  Device device(const std::string& alias = "Peer") const;
  FavoriteDevice favorite() const;
  // Remote ports of the connections that carried requests (to count connections).
  std::set<int>& clientPorts() { return clientPorts_; }
  int requests = 0;

 private:
  asio::io_context& io_;
  const TestIdentity& identity_;
  std::shared_ptr<http::Router> router_ = std::make_shared<http::Router>();
  std::unique_ptr<http::Server> server_;
  std::set<int> clientPorts_;
  int port_ = 0;
};

// A container whose peer clients present `identity` and share its pin registry.
void overridePeerClients(ProviderContainer& container, const TestIdentity& identity);

}  // namespace qv::testing
