#pragma once
// The handler's view of one request. The body is not buffered by the server: the handler
// pulls it in pieces of its own size (an upload streams gigabytes through `read`).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/headers.hpp"
#include "platform/http/query.hpp"
#include "platform/http/tls_context.hpp"

namespace qv::http {

namespace asio = boost::asio;

namespace detail {
// Implemented by the connection: decodes the framed body straight into the caller's span.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Bytes placed into `into`, 0 at the end of the body; throws RequestBodyError.
  virtual asio::awaitable<std::size_t> readBody(std::span<unsigned char> into) = 0;
  virtual bool bodyDone() const = 0;
  virtual void abort() = 0;
  virtual void stopReading() = 0;
};
}  // namespace detail

class RequestBody {
 public:
  explicit RequestBody(detail::BodySource* source) : source_(source) {}

  // Reads the next bytes of the body into `into`; 0 at the end. Throws RequestBodyError
  // when the stream breaks or the framing is invalid.
  asio::awaitable<std::size_t> read(std::span<unsigned char> into);
  // The whole body as bytes. Throws BodyTooLarge without reading when the declared length
  // exceeds `limit`, and as soon as more than `limit` bytes arrived (the rest stays unread).
  asio::awaitable<std::string> readAll(std::size_t limit);
  std::uint64_t bytesRead() const { return bytesRead_; }
  // Ends the exchange at once: the connection closes without a reply, and a read that is
  // waiting for bytes (or any later one) fails with RequestBodyError. For a handler that
  // gives up on a body that may never come.
  void abort() {
    if (source_ != nullptr) source_->abort();
  }
  // Stops reading the body early: a read that is waiting for bytes ends as the end of the
  // body, and so does every later one. The reply still goes out; the connection then closes
  // after a short lingering read instead of taking in the rest of the body, so a client still
  // sending gets to read the reply instead of a reset. Nothing happens once the body has ended.
  void stopReading() {
    if (source_ != nullptr) source_->stopReading();
  }
  bool done() const { return source_ == nullptr || source_->bodyDone(); }

  // Set by the connection before the handler runs.
  void setDeclaredLength(std::optional<std::uint64_t> length) { declaredLength_ = length; }

 private:
  detail::BodySource* source_;
  std::optional<std::uint64_t> declaredLength_;
  std::uint64_t bytesRead_ = 0;
};

struct RequestHead {
  std::string method;     // as sent, e.g. "GET"
  std::string target;     // the raw request target, e.g. "/a/b?x=1"
  unsigned version = 11;  // 10 or 11
  Headers headers;
};

// Who is on the other end of a connection.
struct ConnectionInfo {
  asio::ip::address remoteAddress;
  std::uint16_t remotePort = 0;
  std::optional<CertificateDer> peerCertificate;  // the client's certificate, when it gave one
};

class Request {
 public:
  Request(RequestHead head, const ConnectionInfo& connection, detail::BodySource* body,
          std::optional<std::uint64_t> contentLength);

  const std::string& method() const { return head_.method; }
  const std::string& target() const { return head_.target; }
  unsigned version() const { return head_.version; }
  // The percent-decoded part of the target before "?".
  const std::string& path() const { return path_; }
  // The raw text after the first "?" (empty when there is none), still encoded.
  std::string_view rawQuery() const;
  bool hasQuery() const { return queryStart_ != std::string::npos; }
  const QueryParams& query() const { return query_; }
  std::optional<std::string> queryParam(std::string_view key) const { return query_.get(key); }

  const Headers& headers() const { return head_.headers; }
  std::optional<std::string_view> header(std::string_view name) const {
    return findHeader(head_.headers, name);
  }
  std::optional<std::uint64_t> contentLength() const { return contentLength_; }

  // The client's IP address as text, without the port ("192.168.1.20").
  const std::string& remoteAddress() const { return remoteAddressText_; }
  std::uint16_t remotePort() const { return connection_.remotePort; }
  const asio::ip::address& remoteIp() const { return connection_.remoteAddress; }
  // DER of the certificate the client presented on this connection, or none.
  const std::optional<CertificateDer>& peerCertificate() const {
    return connection_.peerCertificate;
  }

  RequestBody& body() { return body_; }

 private:
  RequestHead head_;
  const ConnectionInfo& connection_;
  std::string remoteAddressText_;
  std::string path_;
  std::size_t queryStart_ = std::string::npos;
  QueryParams query_;
  std::optional<std::uint64_t> contentLength_;
  RequestBody body_;
};

}  // namespace qv::http
