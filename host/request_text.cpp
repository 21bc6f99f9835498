/*
 * Reads a request body as checked text and sends JSON replies; sendJsonMessage builds its object
 * and goes through sendJson, which sets the content type.
 */
#include "host/request_text.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "platform/http/errors.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/protocol/wire_names.hpp"
#include "platform/text/utf8.hpp"

namespace qv {

asio::awaitable<std::optional<std::string>> readBodyText(http::Request& request) {
  std::string bytes;
  try {
    bytes = co_await request.body().readAll(kMaxRequestBodyBytes);
  } catch (const http::BodyTooLarge&) {
    // Only the size limit becomes an empty result; other read failures reach the caller.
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
  // The coroutine body runs only once awaited, so the characters behind the view must last until
  // then.
  body[wire::kErrorMessage] = message;
  std::string text = boost::json::serialize(body);
  co_await sendJson(response, status, std::move(text));
}

}  // namespace qv
