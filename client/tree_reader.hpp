#pragma once
// Turns the bytes of a streamed tree reply into entries: lines split at line feeds, carriage
// returns or both (also across pieces), each checked as UTF-8 and read as one tree event.
// Failures are PeerApiError (`kInvalidTreeEvent`, or the code of an error event); the
// entries decoded before a failure are still handed out first, in order.

#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "records/file_api_records.hpp"

namespace qv {

// A line longer than this is not a tree event.
inline constexpr std::size_t kMaxTreeLineBytes = 1024 * 1024;

class TreeLineDecoder {
 public:
  // Feeds the next piece of the body; entries it completes become available to take().
  // Decoding stops at the first failing line; nothing after it is read.
  void feed(std::span<const unsigned char> bytes);
  // The end of the body: a last line without a line end is read too.
  void finish();
  // The next decoded entry; once those before a failure are taken, throws that failure.
  std::optional<FileEntryDto> take();
  // Whether a "done" event was seen.
  bool complete() const { return done_; }
  // Whether a line failed (its entries before it may still wait in take()).
  bool failed() const { return failure_ != nullptr; }

 private:
  void split(std::span<const unsigned char> bytes);
  void line(std::string_view text);

  std::string partial_;
  std::deque<FileEntryDto> ready_;
  std::exception_ptr failure_;
  bool done_ = false;
};

}  // namespace qv
