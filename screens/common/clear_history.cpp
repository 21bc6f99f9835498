/*
 * Builds the title, message and notice for clearing the history from the current translations,
 * choosing the general or the per-device wording by whether a device name is given.
 */
#include "screens/common/clear_history.hpp"

#include "screens/common/peer_text.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ClearHistoryTexts clearHistoryTexts(const std::optional<QString>& deviceName) {
  const auto& texts = i18n::t();
  ClearHistoryTexts result{.title = {}, .message = qs(texts.common.cannotBeUndone()), .notice = {}};
  if (!deviceName) {
    result.title = qs(texts.transfers.clearHistoryTitle());
    result.notice = qs(texts.transfers.historyCleared());
    // The message is already set, being common to both wordings.
    return result;
  }
  // The peer's name inside a translated sentence keeps its own direction.
  const std::string name = isolatedPeerText(*deviceName).toStdString();
  result.title = qs(texts.transfers.clearHistoryForTitle(name));
  result.notice = qs(texts.transfers.historyClearedFor(name));
  return result;
}

}  // namespace qv::screens
