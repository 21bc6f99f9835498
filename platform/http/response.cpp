/*
 * Turns a handler's calls into HTTP/1.x bytes for a ReplySink and holds the body to the framing
 * announced in the head. `send` and both `writeHead` overloads meet in `sendHead`, which picks
 * declared length, chunked or until-close framing and records it in flags. `write` and `finish`
 * follow those flags, and their output leaves through `writeRaw`. A second head, or a body call
 * before the head, throws std::logic_error.
 */
#include "platform/http/response.hpp"

#include <stdexcept>

#include "platform/http/detail/head_parser.hpp"
#include "platform/http/errors.hpp"

namespace qv::http {

namespace {

constexpr std::string_view kChunkEnd = "\r\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";

// `sendHead` works these headers out itself, so a handler's own values are dropped; otherwise the
// head could carry two conflicting lengths.
bool isFramingHeader(std::string_view name) {
  return headerNameEquals(name, "content-length") || headerNameEquals(name, "transfer-encoding") ||
         headerNameEquals(name, "connection");
}

}  // namespace

Response::Response(detail::ReplySink* sink, bool headRequest, unsigned version, bool keepAlive)
    : sink_(sink), headRequest_(headRequest), version_(version), keepAlive_(keepAlive) {}

void Response::setHeader(std::string name, std::string value) {
  http::setHeader(headers_, std::move(name), std::move(value));
}

// An until-close reply never counts as complete, because only closing the connection marks its
// end.
bool Response::complete() const {
  return headSent_ && finished_ && !gone_ && !untilClose_;
}

// A failed write is remembered in `gone_`, so later calls throw without touching the sink again.
asio::awaitable<void> Response::writeRaw(std::span<const asio::const_buffer> buffers) {
  if (gone_) throw ClientGone("The client went away");
  const bool written = co_await sink_->writeAll(buffers);
  if (!written) {
    gone_ = true;
    throw ClientGone("The client went away");
  }
}

asio::awaitable<void> Response::sendHead(int status, std::optional<std::uint64_t> contentLength,
                                         std::span<const unsigned char> wholeBody, bool whole) {
  if (headSent_) throw std::logic_error("The reply head was already sent");
  if (status < 100 || status > 999) throw std::logic_error("Invalid reply status");
  // Must come before the connection header is chosen below: the sink refuses reuse once the
  // request body's framing broke, for instance.
  if (!sink_->mayKeepAlive()) keepAlive_ = false;

  std::string head;
  head.reserve(256);
  head += version_ >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  head += std::to_string(status);
  head += ' ';
  head += detail::reasonPhrase(status);
  head += "\r\n";
  for (const auto& [name, value] : headers_) {
    if (isFramingHeader(name)) continue;
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  if (contentLength) {
    head += "content-length: ";
    head += std::to_string(*contentLength);
    head += "\r\n";
  } else if (version_ >= 11) {
    head += "transfer-encoding: chunked\r\n";
    chunked_ = true;
  } else {
    // HTTP/1.0 has no chunked coding, so the body's end is the close itself and keep-alive must
    // go.
    untilClose_ = true;
    keepAlive_ = false;
  }
  if (!keepAlive_) {
    head += "connection: close\r\n";
  } else if (version_ < 11) {
    head += "connection: keep-alive\r\n";
  }
  head += "\r\n";

  // Set before the write suspends, so a failed write still rules out a second head.
  headSent_ = true;
  status_ = status;
  declared_ = contentLength;
  // A HEAD reply ends with its head, though content-length still tells the body's size.
  if (whole || headRequest_) finished_ = true;

  const asio::const_buffer buffers[2] = {
      asio::buffer(head), asio::buffer(wholeBody.data(), headRequest_ ? 0 : wholeBody.size())};
  const std::size_t count = wholeBody.empty() || headRequest_ ? 1 : 2;
  co_await writeRaw(std::span(buffers, count));
}

asio::awaitable<void> Response::send(int status, std::string body, std::string contentType) {
  setHeader("content-type", std::move(contentType));
  co_await sendHead(status, body.size(),
                    std::span(reinterpret_cast<const unsigned char*>(body.data()), body.size()),
                    true);
}

asio::awaitable<void> Response::writeHead(int status, std::optional<std::uint64_t> contentLength) {
  co_await sendHead(status, contentLength, {}, false);
}

asio::awaitable<void> Response::writeHead(int status, Headers headers,
                                          std::optional<std::uint64_t> contentLength) {
  for (const auto& [name, value] : headers) setHeader(name, value);
  co_await sendHead(status, contentLength, {}, false);
}

asio::awaitable<void> Response::write(std::string_view text) {
  co_await write(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

asio::awaitable<void> Response::write(std::span<const unsigned char> bytes) {
  if (!headSent_) throw std::logic_error("write before writeHead");
  // Tested before `finished_`, which HEAD has already set: a streaming handler then ends quietly
  // with ClientGone instead of a logged logic_error.
  if (headRequest_) throw ClientGone("The reply to HEAD has no body");
  if (finished_) throw std::logic_error("write after finish");
  if (gone_) throw ClientGone("The client went away");
  // An empty chunk would read as size 0 and end a chunked body early.
  if (bytes.empty()) co_return;
  // With 10 declared and 8 written, 3 more make 11 and throw before any of them is sent.
  if (declared_ && written_ + bytes.size() > *declared_) {
    throw std::logic_error("More body bytes than the declared content-length");
  }
  written_ += bytes.size();
  if (chunked_) {
    char size[24];
    // The chunk size is in hex: 300 bytes give "12c".
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    const asio::const_buffer buffers[3] = {asio::buffer(size, static_cast<std::size_t>(n)),
                                           asio::buffer(bytes.data(), bytes.size()),
                                           asio::buffer(kChunkEnd)};
    co_await writeRaw(buffers);
  } else {
    const asio::const_buffer buffer = asio::buffer(bytes.data(), bytes.size());
    co_await writeRaw(std::span(&buffer, 1));
  }
}

asio::awaitable<void> Response::finish() {
  if (!headSent_) throw std::logic_error("finish before writeHead");
  if (finished_) co_return;
  // Throwing here leaves `finished_` false, so `complete` stays false and the connection is not
  // reused.
  if (declared_ && written_ != *declared_) {
    throw std::logic_error("Fewer body bytes than the declared content-length");
  }
  finished_ = true;
  if (chunked_) {
    const asio::const_buffer buffer = asio::buffer(kLastChunk);
    co_await writeRaw(std::span(&buffer, 1));
  }
}

}  // namespace qv::http
