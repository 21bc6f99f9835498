#pragma once
// TLS straight over a non-blocking TCP socket, for both ends of the layer's connections.
//
// OpenSSL reads and writes the socket through a BIO of ours: one receive takes up to 256 KiB
// and serves the many small reads OpenSSL makes per record, and the records of one write are
// gathered and handed to the kernel a few at a time instead of one send per 16 KiB record. Asio
// only waits for readiness, so cancellation and a deadline's close work as on any socket.

#include <openssl/ssl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "platform/http/transport.hpp"

namespace qv::http::detail {

// The DER bytes of a certificate.
std::vector<unsigned char> certificateDer(X509* cert);

// What the socket's BIO holds: received bytes OpenSSL has not taken yet, and records gathered
// for the next send.
struct SocketBuffers;
struct LowWater;

class SocketTls final : public Transport {
 public:
  enum class Role { client, server };

  // A connection still to be connected (`socket()`), on the client's side.
  SocketTls(asio::any_io_executor executor, SSL_CTX* context);
  // An accepted connection, on the server's side.
  SocketTls(asio::ip::tcp::socket socket, SSL_CTX* context);
  ~SocketTls() override;
  SocketTls(const SocketTls&) = delete;
  SocketTls& operator=(const SocketTls&) = delete;

  asio::ip::tcp::socket& socket() { return socket_; }
  SSL* ssl() const { return ssl_; }

  // Hands the connected socket to OpenSSL; once, before the handshake.
  void attach();
  // The error when the handshake failed or its wait was canceled.
  asio::awaitable<boost::system::error_code> handshake(Role role);
  // The certificate the other end presented, if any.
  std::optional<std::vector<unsigned char>> peerCertificate() const;

  // Reads at least `atLeast` bytes, and then whatever more is ready without waiting.
  asio::awaitable<IoResult> read(asio::mutable_buffer into, std::size_t atLeast) override;
  // Returns once every byte has been handed to the kernel.
  asio::awaitable<IoResult> write(std::span<const asio::const_buffer> buffers) override;
  void close() override;
  // OpenSSL only waits for readiness, so a canceled wait leaves the TLS stream whole.
  void cancel() override;

 private:
  void stamp();
  // Hands gathered records to the kernel until none are left; the error when the socket
  // failed.
  asio::awaitable<boost::system::error_code> flush();
  asio::awaitable<boost::system::error_code> waitFor(int sslError);
  // Before a wait for bytes: how many must be queued before the socket wakes the read.
  void setLowWater(std::size_t wanted);

  asio::ip::tcp::socket socket_;
  std::shared_ptr<LowWater> lowWater_;
  // Lowers the mark again when the bytes come slowly, so a read never waits long for them.
  asio::steady_timer lowWaterTimer_;
  SSL* ssl_;
  // A failure that came with the last bytes of a read, answered again to every later read.
  boost::system::error_code readFailure_;
  SocketBuffers* buffers_ = nullptr;  // owned by the BIO once attached
};

}  // namespace qv::http::detail
