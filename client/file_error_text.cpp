/*
 * Maps a file operation's code to a sentence of the language active at the call, comparing codes
 * one by one and ending in a generic failure.
 */
#include "client/file_error_text.hpp"

#include "platform/protocol/error_codes.hpp"
#include "translations/texts.hpp"

namespace qv {

std::string fileErrorText(std::string_view code) {
  const auto& texts = i18n::t().browser;
  if (code == filecode::kInvalidName) return std::string(texts.invalidName());
  // A root and an entry that became unavailable share one sentence, so the reader is not told
  // which of the two is gone.
  if (code == filecode::kRootUnavailable || code == filecode::kEntryUnavailable)
    return std::string(texts.itemNoLongerAccessible());
  if (code == filecode::kNameConflict) return std::string(texts.nameAlreadyExists());
  if (code == filecode::kEntryBusy) return std::string(texts.itemBusy());
  if (code == filecode::kReadOnlyVolume) return std::string(texts.destinationReadOnly());
  if (code == filecode::kInsufficientSpace) return std::string(texts.insufficientSpace());
  if (code == filecode::kTrashUnavailable) return std::string(texts.trashUnavailable());
  return std::string(texts.fileOperationFailed());
}

}  // namespace qv
