/*
 * Gives a transport error kind its fixed lower-case, hyphenated name as a view of a string
 * literal, so the result stays valid indefinitely.
 */
#include "platform/http/errors.hpp"

namespace qv::http {

std::string_view transportErrorKindName(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::connectTimeout:
      return "connect-timeout";
    case TransportErrorKind::sendTimeout:
      return "send-timeout";
    case TransportErrorKind::receiveTimeout:
      return "receive-timeout";
    case TransportErrorKind::tls:
      return "tls";
    case TransportErrorKind::refused:
      return "refused";
    case TransportErrorKind::reset:
      return "reset";
    case TransportErrorKind::canceled:
      return "canceled";
    case TransportErrorKind::protocol:
      return "protocol";
    case TransportErrorKind::network:
      return "network";
  }
  // Reached only when `kind` holds a value outside the enumerators, for example after a cast.
  return "network";
}

}  // namespace qv::http
