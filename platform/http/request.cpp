/*
 * Builds the handler's view of a request from its parsed head and passes body reads on to the
 * connection's BodySource. The query is split off the raw target before the path is decoded, so an
 * escaped "%3F" stays in the path.
 */
#include "platform/http/request.hpp"

#include "platform/http/errors.hpp"

namespace qv::http {

namespace {
// Piece size of readAll.
constexpr std::size_t kReadAllPiece = 16 * 1024;
}  // namespace

asio::awaitable<std::size_t> RequestBody::read(std::span<unsigned char> into) {
  // A request without a source reads as an empty body.
  if (source_ == nullptr) co_return 0;
  const std::size_t n = co_await source_->readBody(into);
  bytesRead_ += n;
  co_return n;
}

asio::awaitable<std::string> RequestBody::readAll(std::size_t limit) {
  if (declaredLength_ && *declaredLength_ > limit) throw BodyTooLarge();
  std::string out;
  for (;;) {
    const std::size_t before = out.size();
    // Grows the string by a whole piece to read straight into it, then cuts it back to the bytes
    // received.
    out.resize(before + kReadAllPiece);
    const std::size_t n = co_await read(
        std::span(reinterpret_cast<unsigned char*>(out.data()) + before, kReadAllPiece));
    out.resize(before + n);
    if (n == 0) break;
    // Exactly `limit` bytes pass; since the check follows the read, the string may briefly exceed
    // the limit by up to one piece.
    if (out.size() > limit) throw BodyTooLarge();
  }
  co_return out;
}

Request::Request(RequestHead head, const ConnectionInfo& connection, detail::BodySource* body,
                 std::optional<std::uint64_t> contentLength)
    : head_(std::move(head)),
      connection_(connection),
      remoteAddressText_(
          connection.remoteAddress.is_v6() && connection.remoteAddress.to_v6().is_v4_mapped()
              ? asio::ip::make_address_v4(asio::ip::v4_mapped, connection.remoteAddress.to_v6())
                    .to_string()
              : connection.remoteAddress.to_string()),
      contentLength_(contentLength),
      body_(body) {
  const std::string_view target = head_.target;
  queryStart_ = target.find('?');
  const std::string_view rawPath =
      queryStart_ == std::string_view::npos ? target : target.substr(0, queryStart_);
  // A "+" in the path stays a plus; only the query reads it as a blank.
  path_ = percentDecode(rawPath, false);
  if (queryStart_ != std::string::npos) query_ = QueryParams::parse(target.substr(queryStart_ + 1));
  body_.setDeclaredLength(contentLength);
}

std::string_view Request::rawQuery() const {
  if (queryStart_ == std::string::npos) return {};
  return std::string_view(head_.target).substr(queryStart_ + 1);
}

}  // namespace qv::http
