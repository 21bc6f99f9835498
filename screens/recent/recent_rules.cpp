/*
 * Turns the history, the incoming transfers and the trusted devices into what the Recent page
 * displays. The chips come first: `recentDeviceChips` builds the list, `chooseRecentFilter`
 * resolves the remembered choice to an index in it, and the two filters take that same list and
 * index, so an index must not be kept for a rebuilt list. The rest shapes single rows and cards:
 * paths, labels, subtitles and progress. The one state held here is the record behind
 * `currentRecentFilter`; other data arrives as arguments, apart from the label texts, which are
 * read from the current translations.
 */
#include "screens/recent/recent_rules.hpp"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "screens/common/byte_size.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

// The 29 kept characters and the three dots make 32, so a shortened label is never longer than one
// left whole.
constexpr int kLabelMaxCharacters = 32;
constexpr int kLabelKeptCharacters = 29;

// An entry that is not local and has no fingerprint matches no chip, so it is seen only while all
// entries are shown.
bool matchesChip(const RecentFileEntry& entry, const RecentDeviceFilter& chip) {
  if (!chip.fingerprint) return entry.direction == RecentFileDirection::local;
  return entry.peerFingerprint == chip.fingerprint;
}

}  // namespace

// Returned by reference, so what `chooseRecentFilter` writes is seen by later callers. Nothing
// locks the record: keep its readers and writers on one thread.
RecentFilter& currentRecentFilter() {
  static RecentFilter filter;
  return filter;
}

std::string peerDisplayName(const std::vector<FavoriteDevice>& trusted,
                            const std::optional<std::string>& fingerprint,
                            const std::string& fallback) {
  if (fingerprint) {
    for (const auto& device : trusted) {
      if (device.fingerprint == *fingerprint) return device.displayName();
    }
  }
  return fallback;
}

std::vector<RecentDeviceFilter> recentDeviceChips(const IncomingTransfersState& transfers,
                                                  const HistoryList& history,
                                                  const std::vector<FavoriteDevice>& trusted,
                                                  const std::string& thisDeviceName) {
  // One chip per fingerprint, and the first sighting wins: a peer with a running transfer keeps
  // the alias and type of that transfer, whatever its history entries say.
  std::vector<RecentDeviceFilter> found;
  auto add = [&](const std::string& fingerprint, const std::string& alias, DeviceType type) {
    for (const auto& chip : found) {
      if (chip.fingerprint == fingerprint) return;
    }
    const auto record = std::find_if(trusted.begin(), trusted.end(), [&](const auto& device) {
      return device.fingerprint == fingerprint;
    });
    // A trusted record overrides both the announced name and the device type.
    if (record != trusted.end()) {
      found.push_back({fingerprint, record->displayName(), record->deviceType});
    } else {
      found.push_back({fingerprint, alias, type});
    }
  };
  for (const auto& [id, transfer] : transfers) {
    add(transfer.peer.fingerprint, transfer.peer.alias, transfer.peer.deviceType);
  }
  bool anyLocal = false;
  for (const auto& entry : history) {
    if (entry.direction == RecentFileDirection::local) anyLocal = true;
    if (entry.peerFingerprint) add(*entry.peerFingerprint, entry.peerAlias, entry.peerDeviceType);
  }

  // With B, C, A found and A, B trusted, the first loop gives A, B and the second adds C. The
  // extra reserved place is for this device.
  std::vector<RecentDeviceFilter> chips;
  chips.reserve(found.size() + 1);
  for (const auto& device : trusted) {
    const auto chip = std::find_if(found.begin(), found.end(), [&](const auto& each) {
      return each.fingerprint == device.fingerprint;
    });
    // Trusted devices without a transfer or history entry get no chip, and a device listed twice
    // among the trusted ones still gets one.
    if (chip != found.end() &&
        std::none_of(chips.begin(), chips.end(), [&](const auto& c) { return c == *chip; })) {
      chips.push_back(*chip);
    }
  }
  for (const auto& chip : found) {
    if (std::none_of(chips.begin(), chips.end(),
                     [&](const auto& c) { return c.fingerprint == chip.fingerprint; })) {
      chips.push_back(chip);
    }
  }
  if (anyLocal) chips.push_back({std::nullopt, thisDeviceName, DeviceType::windows});
  return chips;
}

int chooseRecentFilter(const std::vector<RecentDeviceFilter>& chips, RecentFilter& current) {
  int chosen = -1;
  // `chipCount` is the number of chips at the last choice. With A alone, A is chosen by itself and
  // 1 is recorded; when B appears, that choice gives way to all instead of hiding B's entries.
  if (current.chipCount == 1 && chips.size() >= 2) {
    chosen = -1;
  } else if (current.index >= 0) {
    for (std::size_t i = 0; i < chips.size(); ++i) {
      // Matched by fingerprint because chips move: a device chosen at index 2 that is now first
      // yields 0. This device's chip has no fingerprint, and neither has an empty record, so
      // without the `index >= 0` test above an empty record would select this device.
      if (chips[i].fingerprint == current.fingerprint) {
        chosen = static_cast<int>(i);
        break;
      }
    }
  }
  // Comes after the search, so it also covers a chosen device that has vanished and left a single
  // other chip.
  if (chips.size() == 1 && chosen < 0) chosen = 0;
  if (chosen >= 0) {
    const auto& chip = chips[static_cast<std::size_t>(chosen)];
    current = {chosen, static_cast<int>(chips.size()), chip.fingerprint, chip.name};
  } else {
    current = {};
  }
  return chosen;
}

HistoryList filterHistory(const HistoryList& history, const std::vector<RecentDeviceFilter>& chips,
                          int index) {
  // Any index outside the list, -1 included, means no filter.
  if (index < 0 || index >= static_cast<int>(chips.size())) return history;
  const auto& chip = chips[static_cast<std::size_t>(index)];
  HistoryList shown;
  for (const auto& entry : history) {
    if (matchesChip(entry, chip)) shown.push_back(entry);
  }
  return shown;
}

std::vector<IncomingTransfer> filterTransfers(const IncomingTransfersState& transfers,
                                              const std::vector<RecentDeviceFilter>& chips,
                                              int index) {
  const bool all = index < 0 || index >= static_cast<int>(chips.size());
  std::vector<IncomingTransfer> shown;
  for (const auto& [id, transfer] : transfers) {
    // `all` must be tested first, since it keeps an index such as -1 from reaching the list. This
    // device's chip has no fingerprint and so shows no transfers.
    if (all || chips[static_cast<std::size_t>(index)].fingerprint == transfer.peer.fingerprint) {
      shown.push_back(transfer);
    }
  }
  return shown;
}

QString shortenLabel(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int characters = 0;
  qsizetype cut = 0;
  // The cut is noted at the 29th character but used only if a 33rd turns up; the scan stops there,
  // so a very long text is not walked to its end.
  while (finder.toNextBoundary() >= 0) {
    ++characters;
    if (characters == kLabelKeptCharacters) cut = finder.position();
    if (characters > kLabelMaxCharacters) return text.left(cut) + QStringLiteral("...");
  }
  return text;
}

// "a\b\c.txt" gives "a/b"; "c.txt" and "./c.txt" both give an empty path.
std::string historyFolderPath(const RecentFileEntry& entry) {
  std::string path = entry.relativePath;
  std::replace(path.begin(), path.end(), '\\', '/');
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash);
  return path == "." ? std::string() : path;
}

std::string historyLocationText(const RecentFileEntry& entry) {
  // Incoming and local items lie on this computer, so they take a backslash; an outgoing one
  // follows the peer's type. For root "Docs" and "a/b/c.txt", a local entry reads "Docs\a\b" and
  // one sent to a peer that is not Windows "Docs/a/b".
  const char separator = entry.direction != RecentFileDirection::outgoing ||
                                 entry.peerDeviceType == DeviceType::windows
                             ? '\\'
                             : '/';
  std::string folder = historyFolderPath(entry);
  if (folder.empty()) return entry.rootDisplayName;
  std::replace(folder.begin(), folder.end(), '/', separator);
  return entry.rootDisplayName + separator + folder;
}

QString historyActionLabel(RecentFileAction action) {
  const auto texts = i18n::t();
  std::string_view label;
  switch (action) {
    case RecentFileAction::download:
      label = texts.transfers.actionDownloaded();
      break;
    case RecentFileAction::save:
      label = texts.transfers.actionSaved();
      break;
    case RecentFileAction::upload:
      label = texts.transfers.actionUploaded();
      break;
    case RecentFileAction::createFolder:
      label = texts.transfers.actionFolderCreated();
      break;
    case RecentFileAction::rename:
      label = texts.transfers.actionRenamed();
      break;
    case RecentFileAction::trash:
      label = texts.transfers.actionMovedToTrash();
      break;
    case RecentFileAction::delete_:
      label = texts.transfers.actionDeletedPermanently();
      break;
    case RecentFileAction::openLocal:
      label = texts.transfers.actionOpened();
      break;
  }
  // The size is passed because a string view need not end in a null character. An action outside
  // the cases gives an empty text.
  return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

QString historyActionLine(const RecentFileEntry& entry, const QString& label) {
  QStringList pieces{label};
  if (entry.count > 1) pieces.append(QStringLiteral("×") + QString::number(entry.count));
  if (entry.sizeBytes) pieces.append(formatByteSize(entry.sizeBytes));
  // Joined, so no separator trails, unlike in the subtitle prefix, where the action icon follows
  // the last one.
  return pieces.join(QStringLiteral(" • "));
}

QString historySubtitlePrefix(const RecentFileEntry& entry, const QString& deviceName,
                              bool withDevice, const QString& timeText) {
  const QString separator = QStringLiteral(" • ");
  QString text;
  // Isolated: a name written the other way must not reorder the pieces around it.
  if (withDevice) text += QChar(0x2068) + shortenLabel(deviceName) + QChar(0x2069) + separator;
  if (entry.direction == RecentFileDirection::incoming) text += QStringLiteral("↓") + separator;
  if (entry.direction == RecentFileDirection::outgoing) text += QStringLiteral("↑") + separator;
  return text + timeText + separator;
}

IncomingProgress incomingProgressOf(const IncomingTransfer& transfer) {
  IncomingProgress progress;
  progress.startedAtMs = transfer.startedMs;
  for (const auto& [id, file] : transfer.files) {
    progress.totalBytes += file.size;
    progress.doneBytes += file.bytesReceived;
    ++progress.fileCount;
    // Failed files count as finished, but only their received bytes are added. With two files of
    // 100 bytes, one complete and one failed at 40, both are finished while the fraction is 140 /
    // 200 = 0.7.
    if (file.status == ActiveUploadFileStatus::completed ||
        file.status == ActiveUploadFileStatus::failed) {
      ++progress.finishedCount;
    }
    if (file.status == ActiveUploadFileStatus::receiving) {
      // Keeps the name of the first receiving file in the map's order; the count must be raised
      // after this test.
      if (progress.activeCount == 0) progress.currentName = file.name;
      ++progress.activeCount;
    }
  }
  return progress;
}

double progressFraction(const IncomingProgress& progress) {
  if (progress.totalBytes > 0) {
    return static_cast<double>(progress.doneBytes) / static_cast<double>(progress.totalBytes);
  }
  // Reached when the sizes add up to zero, as with empty files: one finished of four gives 0.25.
  // Without files the result is 0, which avoids dividing by zero.
  if (progress.fileCount > 0) {
    return static_cast<double>(progress.finishedCount) / progress.fileCount;
  }
  return 0;
}

}  // namespace qv::screens
