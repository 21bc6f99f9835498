#pragma once
// Turns the bytes of a streamed tree reply into entries: lines split at line feeds, carriage
// returns or both (also across pieces), each checked as UTF-8 and read as one tree event.
// Failures are PeerApiError ("invalid-tree-event", or the code of an error event).

#include <cstdint>
#include <deque>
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
  void feed(std::span<const unsigned char> bytes);
  // The end of the body: a last line without a line end is read too.
  void finish();
  std::optional<FileEntryDto> take();
  // Whether a "done" event was seen.
  bool complete() const { return done_; }

 private:
  void line(std::string_view text);

  std::string partial_;
  std::deque<FileEntryDto> ready_;
  bool done_ = false;
};

}  // namespace qv
