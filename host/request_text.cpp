#include "host/request_text.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "platform/http/errors.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/protocol/wire_names.hpp"

namespace qv {

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned int min;
    unsigned int code;
    if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

asio::awaitable<std::optional<std::string>> readBodyText(http::Request& request) {
  std::string bytes;
  try {
    bytes = co_await request.body().readAll(kMaxRequestBodyBytes);
  } catch (const http::BodyTooLarge&) {
    co_return std::nullopt;
  }
  if (!isValidUtf8(bytes)) throw InvalidUtf8Body();
  co_return bytes;
}

asio::awaitable<void> sendJson(http::Response& response, int status, std::string json) {
  std::string type(kJsonContentType);
  co_await response.send(status, std::move(json), std::move(type));
}

asio::awaitable<void> sendJsonMessage(http::Response& response, int status,
                                      std::string_view message) {
  boost::json::object body;
  body[wire::kErrorMessage] = message;
  std::string text = boost::json::serialize(body);
  co_await sendJson(response, status, std::move(text));
}

}  // namespace qv
