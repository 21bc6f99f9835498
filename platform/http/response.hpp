#pragma once
// The handler's reply writer: either one small whole body (`send`) or a streamed body
// (`writeHead`, `write`..., `finish`). Each `write` completes only when its bytes were handed
// to the socket, so a handler feeding a file is paced by the client. When the client is gone
// (or the request was HEAD, whose body is never sent) `write` and `finish` throw ClientGone;
// handlers let it propagate and the server ends the exchange quietly.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/headers.hpp"

namespace qv::http {

namespace asio = boost::asio;

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

namespace detail {
// Implemented by the connection: writes every byte of the buffers, or reports why not.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // False when the client is gone.
  virtual asio::awaitable<bool> writeAll(std::span<const asio::const_buffer> buffers) = 0;
  // Whether the connection can continue after this reply as far as the request body goes
  // (what the handler leaves unread is skipped afterwards, unless its framing broke).
  virtual bool mayKeepAlive() const = 0;
};
}  // namespace detail

class Response {
 public:
  // `headRequest`: the body is suppressed. `version`: the request's HTTP version (10 or 11).
  Response(detail::ReplySink* sink, bool headRequest, unsigned version, bool keepAlive);

  // Headers sent with the next head (`send` or `writeHead`); a name set twice keeps the last.
  void setHeader(std::string name, std::string value);

  // A whole reply with "content-length" and "content-type"; HEAD sends the head only. Both
  // texts are taken by value, so the caller's temporaries need not outlive the send.
  asio::awaitable<void> send(int status, std::string body,
                             std::string contentType = std::string(kTextPlain));

  // Starts a streamed reply: with a length the body is exactly that many bytes; without one it
  // is sent chunked (or until close to an HTTP/1.0 client).
  asio::awaitable<void> writeHead(int status, std::optional<std::uint64_t> contentLength);
  asio::awaitable<void> writeHead(int status, Headers headers,
                                  std::optional<std::uint64_t> contentLength);
  asio::awaitable<void> write(std::span<const unsigned char> bytes);
  asio::awaitable<void> write(std::string_view text);
  // Ends the body (the last chunk of a chunked body). Throws std::logic_error when fewer bytes
  // than the declared length were written.
  asio::awaitable<void> finish();

  bool headSent() const { return headSent_; }
  bool finished() const { return finished_; }
  // False for HEAD: the head goes out, the body never does.
  bool bodyWanted() const { return !headRequest_; }
  bool clientGone() const { return gone_; }
  int status() const { return status_; }

  // For the connection: whether the exchange left the connection reusable, and a way to
  // turn keep-alive off before the head is sent (an unread request body, say).
  bool keepAlive() const { return keepAlive_; }
  void disableKeepAlive() { keepAlive_ = false; }
  // Whether the reply ended with a complete framing (so the connection may continue).
  bool complete() const;

 private:
  asio::awaitable<void> sendHead(int status, std::optional<std::uint64_t> contentLength,
                                 std::span<const unsigned char> wholeBody, bool whole);
  asio::awaitable<void> writeRaw(std::span<const asio::const_buffer> buffers);

  detail::ReplySink* sink_;
  bool headRequest_;
  unsigned version_;
  bool keepAlive_;
  Headers headers_;
  int status_ = 0;
  bool headSent_ = false;
  bool finished_ = false;
  bool gone_ = false;
  bool chunked_ = false;
  bool untilClose_ = false;
  std::optional<std::uint64_t> declared_;
  std::uint64_t written_ = 0;
};

}  // namespace qv::http
