#pragma once
// The rules of the Recent page that need no view: the device chips and which one is chosen,
// the filtered lists, the texts of a history row and of its details, and the progress of an
// incoming transfer.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/history_store.hpp"
#include "client/incoming_transfers.hpp"
#include "records/favorite_device.hpp"
#include "records/recent_file_entry.hpp"

namespace qv::screens {

// One device chip. No fingerprint: this device (the local entries).
struct RecentDeviceFilter {
  std::optional<std::string> fingerprint;
  std::string name;
  DeviceType deviceType = DeviceType::unknown;
  bool operator==(const RecentDeviceFilter&) const = default;
};

// The chip shown as chosen. One record for the whole process: the page may be made again
// and the home shell's clear button reads it.
struct RecentFilter {
  int index = -1;
  int chipCount = 0;
  std::optional<std::string> fingerprint;
  std::optional<std::string> name;
  bool operator==(const RecentFilter&) const = default;
};
RecentFilter& currentRecentFilter();

// The trusted record's name when there is one, else `fallback` (what the peer announced).
std::string peerDisplayName(const std::vector<FavoriteDevice>& trusted,
                            const std::optional<std::string>& fingerprint,
                            const std::string& fallback);

// Transfer peers in map order, then history peers newest first, each fingerprint once;
// trusted devices moved to the front in their list's order; this device last when any local
// entry exists.
std::vector<RecentDeviceFilter> recentDeviceChips(const IncomingTransfersState& transfers,
                                                  const HistoryList& history,
                                                  const std::vector<FavoriteDevice>& trusted,
                                                  const std::string& thisDeviceName);
// The index of the chosen chip (-1: all), written back into `current`. A chip chosen while
// it was the only one is dropped once others appear; a single chip is chosen by itself.
int chooseRecentFilter(const std::vector<RecentDeviceFilter>& chips, RecentFilter& current);
// The all chip is shown with no device chip or with two or more.
inline bool showAllChip(std::size_t chipCount) {
  return chipCount != 1;
}

HistoryList filterHistory(const HistoryList& history, const std::vector<RecentDeviceFilter>& chips,
                          int index);
std::vector<IncomingTransfer> filterTransfers(const IncomingTransfersState& transfers,
                                              const std::vector<RecentDeviceFilter>& chips,
                                              int index);

// The text when it has at most 32 characters, else its first 29 and "...". Characters are
// what the reader sees (grapheme clusters): a cut never splits a surrogate pair, an emoji
// sequence or a letter from its combining marks.
QString shortenLabel(const QString& text);

// The folder that holds the entry, with "/" between names; empty for the root itself.
std::string historyFolderPath(const RecentFileEntry& entry);
// The root's name and that folder, with the separator of the computer that holds the item.
std::string historyLocationText(const RecentFileEntry& entry);


// The action's past-tense label in the shown language.
QString historyActionLabel(RecentFileAction action);
// The label, "×" and the count when above 1, and the size when known, joined by " • ".
QString historyActionLine(const RecentFileEntry& entry, const QString& label);
// The row's subtitle before its icon: the device (while no chip is chosen), the direction
// arrow and the time, each followed by " • ".
QString historySubtitlePrefix(const RecentFileEntry& entry, const QString& deviceName,
                              bool withDevice, const QString& timeText);

// What a progress card shows of an incoming transfer.
struct IncomingProgress {
  std::int64_t totalBytes = 0;
  std::int64_t doneBytes = 0;
  int fileCount = 0;
  int finishedCount = 0;
  int activeCount = 0;
  std::optional<std::int64_t> startedAtMs;
  std::string currentName;
  bool operator==(const IncomingProgress&) const = default;
};
IncomingProgress incomingProgressOf(const IncomingTransfer& transfer);
// Done bytes over total bytes, else finished files over files, else 0.
double progressFraction(const IncomingProgress& progress);

}  // namespace qv::screens
