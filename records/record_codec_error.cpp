/*
 * Keeps the message in step with its parts: construction and prependPath both end in
 * rebuildMessage, so what() returns a stored string and builds nothing itself.
 */
#include "records/record_codec_error.hpp"

#include <utility>

namespace qv {

std::string_view codecOperationName(CodecOperation operation) {
  switch (operation) {
    case CodecOperation::decode:
      return "decode";
    case CodecOperation::encode:
      return "encode";
    case CodecOperation::compare:
      return "compare";
    case CodecOperation::textForm:
      return "text form";
  }
  return "unknown";
}

RecordCodecError::RecordCodecError(CodecOperation operation, std::vector<std::string> path,
                                   std::string cause)
    : std::runtime_error(""),
      operation_(operation),
      path_(std::move(path)),
      cause_(std::move(cause)) {
  rebuildMessage();
}

std::string RecordCodecError::pathText() const {
  std::string text;
  for (const auto& segment : path_) {
    // List positions take no dot: "entries", "[2]", "kind" give "entries[2].kind".
    if (!text.empty() && !segment.starts_with('[')) text += '.';
    text += segment;
  }
  return text;
}

void RecordCodecError::prependPath(std::string segment) {
  // Callers further out add theirs later, so each goes to the front: "kind", then "[2]", reads
  // "[2].kind".
  path_.insert(path_.begin(), std::move(segment));
  rebuildMessage();
}

void RecordCodecError::rebuildMessage() {
  message_ = "Cannot ";
  message_ += codecOperationName(operation_);
  // An empty path leaves no double space: "Cannot decode: " and the cause.
  if (!path_.empty()) {
    message_ += ' ';
    message_ += pathText();
  }
  message_ += ": ";
  message_ += cause_;
}

}  // namespace qv
