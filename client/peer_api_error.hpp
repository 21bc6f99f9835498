#pragma once
// The one error of every peer and file-source operation, with a stable code.

#include <boost/json/object.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace qv {

class PeerRequestFailure;

class PeerApiError : public std::runtime_error {
 public:
  PeerApiError(std::string code, std::string message, boost::json::object details = {})
      : std::runtime_error(message),
        code(std::move(code)),
        message(std::move(message)),
        details(std::move(details)) {}
  std::string code;
  std::string message;
  boost::json::object details;
  std::optional<int> status;  // the reply status when a reply arrived
};

// The code chosen by the peer's reply body, else by its status; `kNetworkError` without one.
PeerApiError toPeerApiError(const PeerRequestFailure& failure);

}  // namespace qv
