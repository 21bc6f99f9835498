#pragma once
// Parsers of request and response heads (start line and header fields). Bytes are offered as
// they arrive; the parser says how many it took and whether the head is complete. Bodies are
// not parsed here (see body_decoder.hpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/headers.hpp"
#include "platform/http/request.hpp"

namespace qv::http::detail {

enum class HeadStatus { needMore, done, tooLarge, bad };

struct BodyFraming {
  std::optional<std::uint64_t> contentLength;
  bool chunked = false;
  bool untilClose = false;  // responses only: the body ends when the server closes
  bool keepAlive = true;
};

struct ParsedRequestHead {
  RequestHead head;
  BodyFraming framing;
  bool expectContinue = false;
};

struct ParsedResponseHead {
  int status = 0;
  std::string reason;
  Headers headers;
  BodyFraming framing;
  // The content-length the reply declares (also for HEAD, whose body is absent); none when
  // chunked or until close.
  std::optional<std::uint64_t> declaredLength;
};

class RequestHeadParser {
 public:
  explicit RequestHeadParser(std::size_t headLimit);
  ~RequestHeadParser();
  // Offers the unconsumed bytes; `consumed` is set to how many were taken (drop them before
  // the next call, even with needMore).
  HeadStatus put(std::span<const char> bytes, std::size_t& consumed);
  ParsedRequestHead take();
  const std::string& error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

class ResponseHeadParser {
 public:
  // `headRequest`: the reply to a HEAD request has no body whatever its headers say.
  ResponseHeadParser(std::size_t headLimit, bool headRequest);
  ~ResponseHeadParser();
  HeadStatus put(std::span<const char> bytes, std::size_t& consumed);
  ParsedResponseHead take();
  const std::string& error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

// The standard reason phrase of a status ("OK", "Not Found"; "" when unknown).
std::string_view reasonPhrase(int status);

}  // namespace qv::http::detail
