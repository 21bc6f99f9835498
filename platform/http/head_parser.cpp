// The only translation unit that includes Beast: its parsers read request and reply heads.
#include "platform/http/detail/head_parser.hpp"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <limits>

namespace qv::http::detail {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

// Shared by both parsers: feeds the bytes to Beast and folds its error code into a HeadStatus.
// `consumed` is set on failures too, and `error` gets a text only for tooLarge and bad.
template <class Parser>
HeadStatus putInto(Parser& parser, std::span<const char> bytes, std::size_t& consumed,
                   std::string& error) {
  consumed = 0;
  if (bytes.empty()) return HeadStatus::needMore;
  boost::system::error_code ec;
  consumed = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  // Beast reports an incomplete head as an error code, but it is no failure: the bytes it did not
  // take have to be offered again with more behind them.
  if (ec == bhttp::error::need_more) return HeadStatus::needMore;
  if (ec == bhttp::error::header_limit) {
    error = "Request header fields too large";
    return HeadStatus::tooLarge;
  }
  if (ec) {
    error = ec.message();
    return HeadStatus::bad;
  }
  return parser.is_header_done() ? HeadStatus::done : HeadStatus::needMore;
}

template <class Fields>
Headers copyHeaders(const Fields& fields) {
  Headers headers;
  for (const auto& field : fields) {
    // Copies, so the list outlives the parser; a repeated field gives one entry per occurrence.
    headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return headers;
}

template <class Parser>
void prepare(Parser& parser, std::size_t headLimit) {
  parser.header_limit(static_cast<std::uint32_t>(headLimit));
  // Beast checks a declared content-length against this limit while it finishes the head, so its
  // default limit would reject a large upload here although the body is read elsewhere.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  // Makes the parser stop at the end of the head, leaving body bytes that arrived with it
  // unconsumed for the body decoder.
  parser.eager(false);
}

}  // namespace

struct RequestHeadParser::Impl {
  bhttp::request_parser<bhttp::empty_body> parser;
};

RequestHeadParser::RequestHeadParser(std::size_t headLimit) : impl_(std::make_unique<Impl>()) {
  prepare(impl_->parser, headLimit);
}
// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
RequestHeadParser::~RequestHeadParser() = default;

HeadStatus RequestHeadParser::put(std::span<const char> bytes, std::size_t& consumed) {
  return putInto(impl_->parser, bytes, consumed, error_);
}

// Valid only after put() returned done, since Beast leaves the framing queries undefined before
// that.
ParsedRequestHead RequestHeadParser::take() {
  auto& parser = impl_->parser;
  const auto& message = parser.get();
  ParsedRequestHead out;
  out.head.method = std::string(message.method_string());
  out.head.target = std::string(message.target());
  out.head.version = message.version();
  out.head.headers = copyHeaders(message.base());
  out.framing.chunked = parser.chunked();
  // A request with neither a content-length nor chunked coding has no body, hence 0; for a chunked
  // one the length stays empty.
  if (!out.framing.chunked) out.framing.contentLength = parser.content_length().value_or(0);
  out.framing.keepAlive = parser.keep_alive();
  const auto expect = message[bhttp::field::expect];
  // A missing Expect field reads as empty text and compares unequal.
  out.expectContinue = beast::iequals(expect, "100-continue");
  return out;
}

struct ResponseHeadParser::Impl {
  bhttp::response_parser<bhttp::empty_body> parser;
};

ResponseHeadParser::ResponseHeadParser(std::size_t headLimit, bool headRequest)
    : impl_(std::make_unique<Impl>()) {
  prepare(impl_->parser, headLimit);
  // With skip set, the parser counts as done right after the head, which is what take() tests for
  // a HEAD reply.
  impl_->parser.skip(headRequest);
}
ResponseHeadParser::~ResponseHeadParser() = default;

HeadStatus ResponseHeadParser::put(std::span<const char> bytes, std::size_t& consumed) {
  return putInto(impl_->parser, bytes, consumed, error_);
}

ParsedResponseHead ResponseHeadParser::take() {
  auto& parser = impl_->parser;
  const auto& message = parser.get();
  ParsedResponseHead out;
  out.status = static_cast<int>(message.result_int());
  out.reason = std::string(message.reason());
  out.headers = copyHeaders(message.base());
  out.framing.keepAlive = parser.keep_alive();
  // Taken before the branches below because framing may differ from it: a HEAD reply with
  // content-length 5000 gives declaredLength 5000 but a framing length of 0.
  if (!parser.chunked() && parser.content_length()) out.declaredLength = *parser.content_length();
  if (parser.is_done()) {
    // HEAD replies, 1xx, 204 and 304 carry no body.
    out.framing.contentLength = 0;
    if (!out.declaredLength && !parser.chunked()) out.declaredLength = 0;
  } else if (parser.chunked()) {
    out.framing.chunked = true;
  } else if (parser.content_length()) {
    out.framing.contentLength = *parser.content_length();
  } else {
    // Without a length or chunks only the close marks the end of the body, so the connection
    // cannot carry another exchange.
    out.framing.untilClose = true;
    out.framing.keepAlive = false;
  }
  return out;
}

std::string_view reasonPhrase(int status) {
  const auto text = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  // Beast answers an unknown code with this placeholder text, which becomes an empty phrase.
  if (text == "<unknown-status>") return {};
  return {text.data(), text.size()};
}

}  // namespace qv::http::detail
