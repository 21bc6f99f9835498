/*
 * Cuts a byte stream into lines, parses each as one JSON event and queues the file entries found.
 * Bytes go in through feed() and finish(), split() and line() do the decoding, and take() hands
 * the entries out one by one. An exception is stored in failure_ and not thrown at whoever feeds
 * the bytes, so it surfaces in take() once the queue is empty.
 */
#include "client/tree_reader.hpp"

#include <boost/json/parse.hpp>

#include "client/peer_api_error.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/text/utf8.hpp"
#include "records/record_codec_error.hpp"
#include "translations/texts.hpp"

namespace qv {

namespace {

[[noreturn]] void invalidEvent() {
  throw PeerApiError(std::string(clientcode::kInvalidTreeEvent),
                     std::string(i18n::t().browser.invalidDirectoryResponse()));
}

bool isBlankLine(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\f' && c != '\v') return false;
  }
  return true;
}

}  // namespace

void TreeLineDecoder::feed(std::span<const unsigned char> bytes) {
  if (failure_) return;
  try {
    split(bytes);
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void TreeLineDecoder::split(std::span<const unsigned char> bytes) {
  const char* data = reinterpret_cast<const char*>(bytes.data());
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (data[i] != '\n' && data[i] != '\r') continue;
    // A line that lies wholly in this piece is read in place; one begun earlier is joined first.
    // After "ab", a piece with "c" and a line feed gives line() the text "abc".
    if (partial_.empty()) {
      line(std::string_view(data + start, i - start));
    } else {
      partial_.append(data + start, i - start);
      std::string whole = std::move(partial_);
      partial_.clear();
      line(whole);
    }
    start = i + 1;
  }
  partial_.append(data + start, bytes.size() - start);
  // Keeps a line that never ends from growing partial_ without limit. Exactly kMaxTreeLineBytes
  // still passes.
  if (partial_.size() > kMaxTreeLineBytes) invalidEvent();
}

void TreeLineDecoder::finish() {
  if (failure_) return;
  std::string rest = std::move(partial_);
  partial_.clear();
  try {
    line(rest);
  } catch (...) {
    failure_ = std::current_exception();
  }
}

std::optional<FileEntryDto> TreeLineDecoder::take() {
  if (ready_.empty()) {
    if (failure_) std::rethrow_exception(failure_);
    return std::nullopt;
  }
  FileEntryDto entry = std::move(ready_.front());
  ready_.pop_front();
  return entry;
}

void TreeLineDecoder::line(std::string_view text) {
  if (text.size() > kMaxTreeLineBytes) invalidEvent();
  // A carriage return followed by a line feed gives an empty line between the two, which is
  // skipped here.
  if (isBlankLine(text)) return;
  if (!isValidUtf8(text)) invalidEvent();
  boost::system::error_code ec;
  const auto value = boost::json::parse(text, ec);
  if (ec || !value.is_object()) invalidEvent();
  std::optional<FileTreeEventDto> event;
  try {
    event = fromMap<FileTreeEventDto>(value.as_object());
  } catch (const RecordCodecError&) {
    invalidEvent();
  }
  if (event->type == FileTreeEventDto::kFile) {
    if (!event->entry) invalidEvent();
    ready_.push_back(std::move(*event->entry));
  } else if (event->type == FileTreeEventDto::kDone) {
    done_ = true;
  } else if (event->type == FileTreeEventDto::kError) {
    // Caught by feed() or finish() and stored like a decoding failure.
    throw PeerApiError(
        event->code.value_or(std::string(filecode::kEntryUnavailable)),
        event->message.value_or(std::string(i18n::t().browser.directoryUnavailable())));
  } else {
    invalidEvent();
  }
}

}  // namespace qv
