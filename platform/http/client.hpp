#pragma once
// One HTTPS client connection: connect with a limit, TLS handshake presenting our
// certificate with the caller's check of the server's, one request at a time, the reply head,
// then the body read straight from the TLS stream in large pieces. No pooling here; after a
// complete exchange `canReuse()` tells whether another request may follow on it.
//
// Every failure is a TransportError. Cancellation: the operations follow the cancellation slot
// of the coroutine that awaits them (co_spawn with asio::bind_cancellation_slot); a cancelled
// operation fails with kind `canceled` and closes the connection. Use from one executor only.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/errors.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/tls_context.hpp"

namespace qv::http {

namespace asio = boost::asio;

using Limit = std::optional<std::chrono::milliseconds>;  // none: no limit

struct ClientRequest {
  std::string method = "GET";
  std::string target = "/";  // path and query, already encoded
  Headers headers;           // "host" is added when missing; framing headers are the layer's
};

struct ClientResponseHead {
  int status = 0;
  std::string reason;
  Headers headers;
  std::optional<std::uint64_t> contentLength;  // none for chunked or until-close bodies
  bool chunked = false;
  std::optional<std::string_view> header(std::string_view name) const {
    return findHeader(headers, name);
  }
};

// Pulls the next bytes of a streamed request body into `into`; 0 at the end.
using BodyProducer = std::function<asio::awaitable<std::size_t>(std::span<unsigned char> into)>;
// Called after each piece handed to the socket: bytes sent so far and the total (when known).
using SendProgress = std::function<void(std::uint64_t sent, std::optional<std::uint64_t> total)>;

class HttpsConnection {
 public:
  // `tls` from makeClientTlsContext (it decides the client certificate).
  HttpsConnection(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> tls);
  ~HttpsConnection();
  HttpsConnection(const HttpsConnection&) = delete;
  HttpsConnection& operator=(const HttpsConnection&) = delete;

  // Resolves `host`, connects and runs the TLS handshake, all within `connectLimit`.
  // `check` judges the server certificate (null accepts any); a refusal fails with kind tls
  // before any request byte is sent.
  asio::awaitable<void> connect(std::string host, std::uint16_t port, Limit connectLimit,
                                CertificateCheck check);

  // Sends the request head and a whole body (content-length; none for an empty GET). The
  // body bytes must stay alive until the send completes. Build requests as named values, not
  // braced temporaries inside a co_await expression (g++ 12 destroys those twice).
  asio::awaitable<void> send(ClientRequest request, std::span<const unsigned char> body,
                             Limit sendLimit);
  // Sends the request head and a streamed body: exactly `contentLength` bytes when given
  // (fewer from the producer is an error), else chunked. The limit bounds the whole sending.
  asio::awaitable<void> sendStreamed(ClientRequest request,
                                     std::optional<std::uint64_t> contentLength,
                                     BodyProducer producer, Limit sendLimit,
                                     SendProgress progress = {});

  // Reads the reply head (informational 1xx replies skipped) within `receiveLimit`.
  asio::awaitable<ClientResponseHead> readHead(Limit receiveLimit);
  // Reads the next body bytes into `into`, 0 at the end of the body. Large spans are filled
  // by large reads. `receiveLimit` bounds the wait for these bytes.
  asio::awaitable<std::size_t> readBody(std::span<unsigned char> into, Limit receiveLimit);
  // Reads the rest of the body; fails with kind protocol when it exceeds `maxBytes`.
  asio::awaitable<std::string> readBodyAll(std::size_t maxBytes, Limit receiveLimit);

  // Whether another request may follow: the exchange ended completely and neither side asked
  // to close.
  bool canReuse() const;
  bool isOpen() const;
  // The server's certificate (DER) seen in the handshake.
  const std::optional<CertificateDer>& serverCertificate() const;
  // Closes at once; a pending operation fails.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::http
