#pragma once
// The request a starting instance sends to the instance that may already run: a POST to its
// own loopback server on the configured port with the per-user token. Only this request,
// to this machine's own server, accepts the server certificate as presented.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "platform/http/tls_context.hpp"

namespace qv::shell {

namespace asio = boost::asio;

inline constexpr const char* kLoopbackHost = "127.0.0.1";
inline constexpr std::chrono::milliseconds kSingleInstanceConnectLimit{100};
inline constexpr std::chrono::milliseconds kSingleInstanceSendLimit{100};
// A listener that accepts and never answers must not hang start-up.
inline constexpr std::chrono::milliseconds kSingleInstanceReplyLimit{1000};

struct SingleInstanceLimits {
  std::chrono::milliseconds connect = kSingleInstanceConnectLimit;
  std::chrono::milliseconds send = kSingleInstanceSendLimit;
  std::chrono::milliseconds reply = kSingleInstanceReplyLimit;
};

// True when an instance answered 2xx (it has brought its window forward). Every failure
// (refused, timed out, TLS, another status) answers false; nothing is logged.
asio::awaitable<bool> askRunningInstance(int port, std::string token,
                                         std::optional<http::TlsIdentity> identity,
                                         SingleInstanceLimits limits = {});

// `route::kShow` with "?token=" and the percent-encoded token.
std::string showTarget(const std::string& token);

}  // namespace qv::shell
