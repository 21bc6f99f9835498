/*
 * Finds out whether another instance already serves the loopback port, with one HTTPS POST that
 * carries the token in its query. The target is built by percent-encoding, then a single
 * connection is opened, written to, read up to the response head and closed. Connect, send and
 * reply each have their own time limit, and the outcome is reduced to yes or no.
 */
#include "shell/single_instance.hpp"

#include <boost/asio/this_coro.hpp>
#include <cstdint>

#include "platform/http/client.hpp"
#include "platform/protocol/routes.hpp"
#include "platform/protocol/wire_names.hpp"

namespace qv::shell {
namespace {

std::string percentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 127 gives a table index of 8 to 15 and not a negative one: 0xC3
  // becomes "%C3".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string showTarget(const std::string& token) {
  return std::string(route::kShow) + "?" + std::string(wire::kToken) + "=" + percentEncode(token);
}

asio::awaitable<bool> askRunningInstance(int port, std::string token,
                                         std::optional<http::TlsIdentity> identity,
                                         SingleInstanceLimits limits) {
  // Checked before the cast to 16 bits below, which would turn 65537 into port 1.
  if (port < 1 || port > 65535) co_return false;
  try {
    auto tls = http::makeClientTlsContext(identity ? &*identity : nullptr);
    http::HttpsConnection connection(co_await asio::this_coro::executor, tls);
    const std::string host = kLoopbackHost;
    co_await connection.connect(host, static_cast<std::uint16_t>(port), limits.connect, nullptr);
    http::ClientRequest request;
    request.method = "POST";
    request.target = showTarget(token);
    co_await connection.send(request, {}, limits.send);
    const auto head = co_await connection.readHead(limits.reply);
    connection.close();
    co_return head.status >= 200 && head.status <= 299;
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace qv::shell
