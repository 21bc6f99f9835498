#pragma once
// Reading a small request body as text, and the JSON replies shared by the host's routes.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

namespace http {
class Request;
class Response;
}  // namespace http

namespace asio = boost::asio;

inline constexpr std::size_t kMaxRequestBodyBytes = 65536;
inline constexpr std::string_view kJsonContentType = "application/json";

// The body is not valid UTF-8; escapes the handler, so the server answers its generic 500.
class InvalidUtf8Body : public std::runtime_error {
 public:
  InvalidUtf8Body() : std::runtime_error("Request body is not valid UTF-8") {}
};

// The body as text, or none when it declares or carries more than kMaxRequestBodyBytes
// (the rest is left unread). Throws InvalidUtf8Body for malformed UTF-8.
asio::awaitable<std::optional<std::string>> readBodyText(http::Request& request);

// {"message": message} with the JSON content type.
asio::awaitable<void> sendJsonMessage(http::Response& response, int status,
                                      std::string_view message);
// A JSON text as the body.
asio::awaitable<void> sendJson(http::Response& response, int status, std::string json);

}  // namespace qv
