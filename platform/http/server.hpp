#pragma once
// The TLS-only HTTP server: one listener, keep-alive connections, the router's handlers run
// on the given executor (the app loop). Use it from that executor's thread only.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/http/router.hpp"

namespace qv::http {

namespace asio = boost::asio;

class Server {
 public:
  // Connections open at once. Each holds its TLS buffers (about a third of a MiB) from the
  // handshake on, before anyone knows who is on the other end: unknown addresses may use only
  // part of the total and a few connections each, so that they cannot crowd out the paired
  // devices, whose addresses get the rest and more connections each. Connections past these
  // are closed as soon as they are accepted.
  static constexpr std::size_t kMaxConnections = 256;
  static constexpr std::size_t kPairedReserve = 64;
  static constexpr std::size_t kMaxConnectionsPerAddress = 8;
  static constexpr std::size_t kMaxConnectionsPerPairedAddress = 32;

  Server(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> tls,
         std::shared_ptr<const Router> router);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on `address` ("0.0.0.0", "127.0.0.1") and `port` (0 picks a free one).
  // Throws boost::system::system_error with the bind error (address in use, no permission),
  // leaving nothing listening. Throws std::logic_error when already started.
  void start(std::string_view address, std::uint16_t port);
  // Closes the listener and every open connection at once; handlers still running see
  // ClientGone at their next write. A connection already taking in a client's last bytes
  // after its final reply closes on its own within a few seconds. Safe to call when not running.
  void stop();

  // Whether a client address belongs to a paired device: such addresses may hold more
  // connections than others, and part of the total is kept for them. Asked on the executor's
  // thread for every new connection; none means no address is paired.
  using PairedAddressTest = std::function<bool(const asio::ip::address&)>;
  void setPairedAddressTest(PairedAddressTest isPaired);

  bool running() const;
  // The bound port (useful with port 0); 0 when not running.
  std::uint16_t port() const;
  std::size_t openConnections() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv::http
