#pragma once
// Errors of the HTTP layer. Expected I/O outcomes of the client (timeouts, refusals, resets,
// cancellation, bad replies) all arrive as one TransportError with a kind; the server side
// raises BodyTooLarge from RequestBody::readAll and ClientGone from Response writes.

#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::http {

enum class TransportErrorKind {
  connectTimeout,  // TCP connect plus TLS handshake exceeded the connect limit
  sendTimeout,     // sending the request exceeded the send limit
  receiveTimeout,  // the reply head or a gap between two body pieces exceeded the receive limit
  tls,             // handshake failure, including a server certificate that the check refused
  refused,         // nothing listens on the address and port
  reset,           // the peer closed or reset the connection before the exchange ended
  canceled,        // the caller cancelled the operation through its cancellation slot
  protocol,        // the peer sent something that is not valid HTTP/1.1
  network,         // anything else of the network (unreachable, name not resolved, ...)
};

std::string_view transportErrorKindName(TransportErrorKind kind);

class TransportError : public std::runtime_error {
 public:
  TransportError(TransportErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  TransportErrorKind kind() const { return kind_; }
  bool isTimeout() const {
    return kind_ == TransportErrorKind::connectTimeout ||
           kind_ == TransportErrorKind::sendTimeout || kind_ == TransportErrorKind::receiveTimeout;
  }

 private:
  TransportErrorKind kind_;
};

// RequestBody::readAll found more bytes than its limit (declared or received).
class BodyTooLarge : public std::runtime_error {
 public:
  BodyTooLarge() : std::runtime_error("Request body too large") {}
};

// The client will not take more of this reply: it went away, or the request was HEAD and the
// body is not sent. Streaming handlers let it propagate; the server ends the exchange quietly.
class ClientGone : public std::runtime_error {
 public:
  explicit ClientGone(const std::string& why) : std::runtime_error(why) {}
};

// The request stream broke or was malformed while a handler read the body.
class RequestBodyError : public std::runtime_error {
 public:
  explicit RequestBodyError(const std::string& why) : std::runtime_error(why) {}
};

}  // namespace qv::http
