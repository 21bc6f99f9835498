#pragma once
// What clearing the history asks and tells: the same for the Settings row (always the whole
// history) and the Recent page's clear button (the whole history or one device's entries).

#include <QString>
#include <optional>

namespace qv::screens {

struct ClearHistoryTexts {
  QString title;    // the question
  QString message;  // that it cannot be undone
  QString notice;   // the snack bar once cleared
};

// `deviceName` is the chosen device's cleaned name; none clears the whole history.
ClearHistoryTexts clearHistoryTexts(const std::optional<QString>& deviceName);

}  // namespace qv::screens
