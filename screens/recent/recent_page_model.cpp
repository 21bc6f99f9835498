/*
 * Turns the core's history and transfer snapshots into filtered rows, device chips and dialog
 * requests. rebuild() derives everything in a fixed order: chips first, then the filter, then the
 * two lists. refreshRows() only turns the filtered lists and the selection into rows, so a
 * selection change needs no more than that. Actions that need a yes store what they concern in a
 * pending member and emit confirmRequested; confirmed() takes that member and calls the core. No
 * row is removed here after a write: the rows change when rebuild() reads a new snapshot.
 */
#include "screens/recent/recent_page_model.hpp"

#include <QLocale>
#include <QQmlEngine>
#include <QTimer>
#include <algorithm>
#include <set>
#include <utility>

#include "screens/common/history_time.hpp"
#include "screens/common/peer_text.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

constexpr int kRecentTab = 1;  // HomeTab::recent

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string thisDeviceLabel() {
  const auto labels = i18n::t().devices.deviceTypes();
  const auto index = static_cast<std::size_t>(DeviceType::thisDevice);
  return index < labels.size() ? labels[index] : std::string();
}

// Lower-case text after the last dot: "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz". A dot in
// first place (".profile") or last place ("notes.") gives an empty string, as does no dot, where
// lastIndexOf returns -1.
QString extensionOf(const QString& fileName) {
  const auto dot = fileName.lastIndexOf(u'.');
  if (dot <= 0 || dot + 1 == fileName.size()) return {};
  return fileName.mid(dot + 1).toLower();
}

// Names and paths in the history came from peers: shown only cleaned.
QString peerText(const std::string& raw) {
  return cleanPeerText(QString::fromStdString(raw));
}

// A peer's name inside a translated sentence.
std::string isolated(const QString& name) {
  return isolatedPeerText(name).toStdString();
}

}  // namespace

// ---- the list models ----

RecentEntriesModel::RecentEntriesModel(QObject* parent) : KeyedListModel(parent) {}

RecentTransfersModel::RecentTransfersModel(QObject* parent) : KeyedListModel(parent) {}

// ---- the page ----

RecentPageModel::RecentPageModel(QObject* parent) : RecentPageModel(nullptr, nullptr, parent) {}

RecentPageModel::RecentPageModel(RecentCore* core, DevicesCore* devices, QObject* parent)
    : QObject(parent) {
  handCoreTo(this, core_, core, &RecentPageModel::rebuild);
  handCoreTo(this, devices_, devices, &RecentPageModel::rebuild);
  rebuild();
}

void RecentPageModel::setCore(RecentCore* core) {
  if (handCoreTo(this, core_, core, &RecentPageModel::rebuild)) Q_EMIT coresChanged();
}

void RecentPageModel::setDevices(DevicesCore* devices) {
  if (handCoreTo(this, devices_, devices, &RecentPageModel::rebuild)) Q_EMIT coresChanged();
}

QVariantList RecentPageModel::chips() const {
  QVariantList list;
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    const auto& chip = chips_[i];
    const QString name = peerText(chip.name);
    list.append(QVariantMap{{QStringLiteral("name"), shortenLabel(name)},
                            {QStringLiteral("fullName"), name},
                            {QStringLiteral("deviceType"), static_cast<int>(chip.deviceType)},
                            {QStringLiteral("chosen"), static_cast<int>(i) == filterIndex_}});
  }
  return list;
}

// Looks at the whole history, not the filtered list, so it stays false when only the chosen device
// has no entries.
bool RecentPageModel::historyEmpty() const {
  return !core_ || core_->snapshot().history.empty();
}

void RecentPageModel::setCurrentTab(int tab) {
  if (tab == currentTab_) return;
  // Read before currentTab_ is overwritten. Only leaving the Recent tab ends the selection; moving
  // between other tabs does not touch it.
  const bool leftRecent = currentTab_ == kRecentTab;
  currentTab_ = tab;
  Q_EMIT currentTabChanged();
  if (leftRecent) exitSelectionMode();
}

void RecentPageModel::setLanguageTag(const QString& tag) {
  if (tag == languageTag_ || tag.isEmpty()) return;
  languageTag_ = tag;
  // The cache is keyed by timestamp alone, so texts of the former language would otherwise be
  // found again.
  timeTexts_.clear();
  rebuild();
}

QString RecentPageModel::displayNameOf(const RecentFileEntry& entry) const {
  if (entry.direction == RecentFileDirection::local)
    return QString::fromStdString(thisDeviceLabel());
  static const std::vector<FavoriteDevice> none;
  const auto& trusted = devices_ ? devices_->snapshot().trusted : none;
  return peerText(peerDisplayName(trusted, entry.peerFingerprint, entry.peerAlias));
}

// The pointer leads into the core's snapshot and is good only until the next publish; keep a copy
// for work that ends later, as openEntryFolder does.
const RecentFileEntry* RecentPageModel::entryOf(const QString& id) const {
  if (!core_) return nullptr;
  const std::string key = id.toStdString();
  const auto& history = core_->snapshot().history;
  const auto found = std::find_if(history.begin(), history.end(),
                                  [&](const RecentFileEntry& entry) { return entry.id == key; });
  return found == history.end() ? nullptr : &*found;
}

void RecentPageModel::rebuild() {
  static const RecentSnapshot emptySnapshot;
  static const std::vector<FavoriteDevice> noDevices;
  const auto& snapshot = core_ ? core_->snapshot() : emptySnapshot;
  const auto& trusted = devices_ ? devices_->snapshot().trusted : noDevices;
  chips_ = recentDeviceChips(snapshot.transfers, snapshot.history, trusted, thisDeviceLabel());
  // filterIndex_ is a position in chips_, so it has to be chosen again each time the chips are
  // rebuilt, before the two filters use it.
  filterIndex_ = chooseRecentFilter(chips_, currentRecentFilter());
  shown_ = filterHistory(snapshot.history, chips_, filterIndex_);
  shownTransfers_ = filterTransfers(snapshot.transfers, chips_, filterIndex_);

  // A selected entry that left the shown list ends the whole selection: with a and b selected and
  // b gone, a is dropped too. leaveQueued_ keeps further rebuilds from queuing a second exit
  // before the first has run.
  if (selecting_ && !leaveQueued_) {
    QSet<QString> shownIds;
    for (const auto& entry : shown_) shownIds.insert(QString::fromStdString(entry.id));
    const bool lost = std::any_of(selected_.begin(), selected_.end(),
                                  [&](const QString& id) { return !shownIds.contains(id); });
    if (lost) {
      // After the frame that no longer shows the row.
      leaveQueued_ = true;
      QTimer::singleShot(0, this, [this] {
        leaveQueued_ = false;
        exitSelectionMode();
      });
    }
  }
  refreshRows();
}

void RecentPageModel::refreshRows() {
  // The counts are written only while selecting, so they keep their last values after the mode
  // ends: leaving with 3 of 10 selected leaves 3 and 10, not 0.
  if (selecting_) {
    lastSelectedCount_ = static_cast<int>(selected_.size());
    lastTotalCount_ = static_cast<int>(shown_.size());
  }
  // A chosen chip already says whose entries these are, so the device name is put in the subtitle
  // only when no chip is chosen.
  const bool withDevice = filterIndex_ < 0;
  // The subtitle's pieces read in the direction of the shown language, whatever the names.
  const QChar direction(QLocale(languageTag_).textDirection() == Qt::RightToLeft ? 0x200F : 0x200E);
  std::vector<RecentRow> rows;
  rows.reserve(shown_.size());
  for (const auto& entry : shown_) {
    RecentRow row;
    row.key = QString::fromStdString(entry.id);
    row.fileName = peerText(entry.fileName);
    row.isFolder = entry.isFolder;
    row.extension = entry.isFolder ? QString() : extensionOf(row.fileName);
    row.subtitle =
        direction + historySubtitlePrefix(entry, withDevice ? displayNameOf(entry) : QString(),
                                          withDevice, timeText(entry.timestamp));
    row.actionKind = static_cast<int>(entry.action);
    row.count = entry.count;
    row.selected = selected_.contains(row.key);
    rows.push_back(std::move(row));
  }
  entries_.setItems(std::move(rows));

  static const std::vector<FavoriteDevice> noDevices;
  const auto& trusted = devices_ ? devices_->snapshot().trusted : noDevices;
  std::vector<RecentTransferRow> cards;
  for (const auto& transfer : shownTransfers_) {
    const IncomingProgress progress = incomingProgressOf(transfer);
    RecentTransferRow card;
    card.key = QString::fromStdString(transfer.sessionId);
    card.peerName =
        peerText(peerDisplayName(trusted, transfer.peer.fingerprint, transfer.peer.alias));
    card.deviceType = static_cast<int>(transfer.peer.deviceType);
    card.totalBytes = progress.totalBytes;
    card.doneBytes = progress.doneBytes;
    card.fileCount = progress.fileCount;
    card.finishedCount = progress.finishedCount;
    card.activeCount = progress.activeCount;
    card.startedAtMs = progress.startedAtMs.value_or(-1);
    card.currentName = peerText(progress.currentName);
    card.fraction = progressFraction(progress);
    cards.push_back(std::move(card));
  }
  transfers_.setItems(std::move(cards));
  Q_EMIT changed();
}

// Formats each timestamp once per language, because refreshRows() runs on every selection change
// and asks for the time of every shown row.
QString RecentPageModel::timeText(const DateTime& timestamp) const {
  const qint64 key = timestamp.microsecondsSinceEpoch();
  if (auto found = timeTexts_.constFind(key); found != timeTexts_.constEnd()) return *found;
  return *timeTexts_.insert(key,
                            formatHistoryTime(timestamp.millisecondsSinceEpoch(), languageTag_));
}

void RecentPageModel::setSelecting(bool on) {
  if (selecting_ == on) return;
  selecting_ = on;
  Q_EMIT selectionModeChanged(on);
}

// An index outside the chips, such as -1, means all devices. The choice is written through the
// reference from currentRecentFilter(), together with the chip count, fingerprint and name, and
// rebuild() then derives filterIndex_ from it.
void RecentPageModel::selectDeviceFilter(int index) {
  if (selecting_) exitSelectionMode();
  auto& current = currentRecentFilter();
  const int count = static_cast<int>(chips_.size());
  if (index >= 0 && index < count) {
    const auto& chip = chips_[static_cast<std::size_t>(index)];
    current = {index, count, chip.fingerprint, chip.name};
  } else {
    current = {-1, count, std::nullopt, std::nullopt};
  }
  rebuild();
}

void RecentPageModel::enterSelection(const QString& id) {
  selected_.clear();
  if (!id.isEmpty()) selected_.insert(id);
  setSelecting(true);
  refreshRows();
}

void RecentPageModel::longPress(const QString& id) {
  if (!selecting_) {
    enterSelection(id);
    return;
  }
  if (selected_.contains(id)) return;
  selected_.insert(id);
  refreshRows();
}

void RecentPageModel::toggle(const QString& id) {
  if (selected_.remove(id)) {
    // Taking away the last entry ends the mode: with only a selected, toggling a exits, while
    // toggling b gives a and b.
    if (selected_.isEmpty()) {
      exitSelectionMode();
      return;
    }
  } else {
    selected_.insert(id);
  }
  refreshRows();
}

void RecentPageModel::selectAll() {
  selected_.clear();
  for (const auto& entry : shown_) selected_.insert(QString::fromStdString(entry.id));
  refreshRows();
}

// Walks the shown entries only: with a, b and c shown and a selected, b and c become selected. If
// all were selected, the result is empty and the mode ends.
void RecentPageModel::invertSelection() {
  QSet<QString> inverted;
  for (const auto& entry : shown_) {
    const QString id = QString::fromStdString(entry.id);
    if (!selected_.contains(id)) inverted.insert(id);
  }
  selected_ = std::move(inverted);
  if (selected_.isEmpty()) {
    exitSelectionMode();
    return;
  }
  refreshRows();
}

void RecentPageModel::exitSelectionMode() {
  if (!selecting_ && selected_.isEmpty()) return;
  selected_.clear();
  // Comes before refreshRows(), which would otherwise write the emptied selection into the counts.
  setSelecting(false);
  refreshRows();
}

// The returned callback may run after the page is gone, hence the QPointer. An empty `storedText`
// means success is silent; `endSelection` ends the mode only after a stored change.
RecentCore::Done RecentPageModel::afterWrite(QString storedText, bool endSelection) {
  return [self = QPointer<RecentPageModel>(this), storedText, endSelection](bool stored) {
    if (!self) return;
    if (!stored) {
      // The entries and the selection stay as they were.
      Q_EMIT self->errorSnackRequested(qs(i18n::t().transfers.historyNotChanged()));
      return;
    }
    if (!storedText.isEmpty()) Q_EMIT self->snackRequested(storedText);
    if (endSelection) self->exitSelectionMode();
  };
}

void RecentPageModel::deleteEntry(const QString& id) {
  if (!core_) return;
  core_->removeHistoryWhere(
      [key = id.toStdString()](const RecentFileEntry& entry) { return entry.id == key; },
      afterWrite({}, false));
}

void RecentPageModel::deleteSelected() {
  if (selected_.isEmpty()) return;
  // The dialog concerns a copy of the selection, so entries selected or dropped while it is open
  // do not change what gets deleted.
  pendingDelete_ = selected_;
  Q_EMIT confirmRequested(DeleteSelected, qs(i18n::t().browser.deleteSelectedTitle()),
                          qs(i18n::t().common.cannotBeUndone()));
}

void RecentPageModel::removeSelected(const QSet<QString>& ids) {
  if (!core_ || ids.isEmpty()) return;
  std::set<std::string> keys;
  for (const auto& id : ids) keys.insert(id.toStdString());
  // Counted before the lambda moves `keys` away; afterwards the set can no longer tell which
  // notice fits.
  const auto count = static_cast<std::int64_t>(keys.size());
  core_->removeHistoryWhere(
      [keys = std::move(keys)](const RecentFileEntry& entry) { return keys.contains(entry.id); },
      afterWrite(count == 1 ? qs(i18n::t().transfers.entryDeleted())
                            : qs(i18n::t().transfers.entriesDeleted(count)),
                 true));
}

ClearHistoryTexts RecentPageModel::clearTextsOf(const PendingClear& clear) {
  return clearHistoryTexts(clear.all ? std::nullopt : std::optional<QString>(clear.name));
}

void RecentPageModel::clearHistoryAction() {
  if (historyEmpty()) return;
  const auto& filter = currentRecentFilter();
  PendingClear clear;
  // The filter gives one of three cases: index -1 is the whole history, a chip without a
  // fingerprint is this device, and a chip with one is that peer. Index 2 with a fingerprint gives
  // all = false and local = false.
  clear.all = filter.index == -1;
  clear.local = !clear.all && !filter.fingerprint;
  clear.fingerprint = filter.fingerprint;
  clear.name = peerText(filter.name.value_or(filter.fingerprint.value_or("")));
  pendingClear_ = clear;
  const auto texts = clearTextsOf(clear);
  Q_EMIT confirmRequested(ClearHistory, texts.title, texts.message);
}

void RecentPageModel::cancelIncomingTransfer(const QString& sessionId) {
  if (!core_) return;
  const auto& transfers = core_->snapshot().transfers;
  const auto found = transfers.find(sessionId.toStdString());
  if (found == transfers.end()) return;
  static const std::vector<FavoriteDevice> noDevices;
  const auto& trusted = devices_ ? devices_->snapshot().trusted : noDevices;
  const auto& peer = found->second.peer;
  // Stored before the signal, because a directly connected slot could call confirmed() at once.
  pendingCancel_ = sessionId;
  Q_EMIT confirmRequested(CancelTransfer,
                          qs(i18n::t().transfers.cancelUploadFromTitle(isolated(
                              peerText(peerDisplayName(trusted, peer.fingerprint, peer.alias))))),
                          QString());
}

void RecentPageModel::confirmed(int kind, bool yes) {
  if (!yes || !core_) return;
  // std::exchange empties the pending value as it is taken, so a second confirmation of the same
  // kind finds nothing and does nothing.
  switch (kind) {
    case DeleteSelected:
      removeSelected(std::exchange(pendingDelete_, {}));
      return;
    case CancelTransfer:
      if (!pendingCancel_.isEmpty()) {
        core_->cancelUploadSession(std::exchange(pendingCancel_, {}).toStdString());
      }
      return;
    case ClearHistory: {
      const auto pending = std::exchange(pendingClear_, std::nullopt);
      if (!pending) return;
      const PendingClear& clear = *pending;
      const QString notice = clearTextsOf(clear).notice;
      if (clear.all) {
        core_->clearHistory(afterWrite(notice, false));
        return;
      }
      // Starts as the rule for this device's own entries and is replaced for a peer. The
      // fingerprint is captured by copy because `pending` ends with this block, while the
      // predicate may run later.
      RecentCore::Predicate which = [](const RecentFileEntry& entry) {
        return entry.direction == RecentFileDirection::local;
      };
      if (!clear.local) {
        which = [fingerprint = clear.fingerprint](const RecentFileEntry& entry) {
          return entry.peerFingerprint == fingerprint;
        };
      }
      core_->removeHistoryWhere(std::move(which), afterWrite(notice, false));
      return;
    }
    default:
      return;
  }
}

void RecentPageModel::openEntryFolder(const QString& id) {
  const RecentFileEntry* found = entryOf(id);
  if (!found || !devices_) return;
  // Copied because opening finishes later, when the snapshot the pointer leads into may have been
  // replaced.
  const RecentFileEntry entry = *found;
  QPointer<RecentPageModel> self(this);
  auto done = [self, entry](OpenOutcome outcome) {
    if (self) self->finishOpening(entry, std::move(outcome));
  };
  // Only an outgoing entry is opened on the peer; any other direction opens this device.
  if (entry.direction != RecentFileDirection::outgoing) {
    devices_->openThisDevice(std::move(done));
    return;
  }
  const auto& devices = devices_->snapshot();
  const bool trusted =
      entry.peerFingerprint &&
      std::any_of(devices.trusted.begin(), devices.trusted.end(),
                  [&](const FavoriteDevice& d) { return d.fingerprint == *entry.peerFingerprint; });
  std::optional<Device> nearby;
  if (entry.peerFingerprint) {
    for (const auto& [ip, device] : devices.nearby.devices) {
      if (device.fingerprint == *entry.peerFingerprint) {
        nearby = device;
        break;
      }
    }
  }
  // The peer must be both trusted and nearby: a trusted one that is switched off and a visible one
  // that is not trusted end in the same message.
  if (!trusted || !nearby) {
    Q_EMIT errorSnackRequested(qs(i18n::t().devices.deviceOffline(isolated(displayNameOf(entry)))));
    return;
  }
  devices_->openPeer(*nearby, std::move(done));
}

void RecentPageModel::finishOpening(const RecentFileEntry& entry, OpenOutcome outcome) {
  const QString notAccessible = qs(i18n::t().browser.itemNoLongerAccessible());
  if (outcome.error) {
    Q_EMIT errorSnackRequested(notAccessible);
    return;
  }
  // Not paired: opening the device has told the user already.
  if (!outcome.device) return;
  const auto& roots = outcome.device->opened.roots;
  const bool hasRoot = std::any_of(
      roots.begin(), roots.end(), [&](const FileRootDto& root) { return root.id == entry.rootId; });
  // The device opened, but the entry's root is not among its roots. No handle will take over what
  // was opened, so it is released at once.
  if (!hasRoot) {
    if (devices_) devices_->release(std::move(outcome.device->opened));
    Q_EMIT errorSnackRequested(notAccessible);
    return;
  }
  QPointer<RecentPageModel> self(this);
  Q_EMIT showBrowseTabRequested();
  // The home layout keeps its tab pages alive but hidden: what matters is that this page
  // still exists, not that it is still shown.
  if (!self) return;
  const QString key = QStringLiteral("recent:") + QString::fromStdString(entry.id);
  // The opened device is moved into the handle, so neither `outcome.device` nor `roots` may be
  // read after this line.
  auto* handle = new OpenedDeviceHandle(key, std::move(*outcome.device), devices_, nullptr,
                                        entry.rootId, historyFolderPath(entry));
  // The page that shows it owns it from now on; it lets go of the source when collected.
  QQmlEngine::setObjectOwnership(handle, QQmlEngine::JavaScriptOwnership);
  Q_EMIT browserRequested(handle, QString::fromStdString(entry.rootId),
                          QString::fromStdString(historyFolderPath(entry)));
}

// Searches the whole history, so details are also found for an entry the filter hides; an unknown
// id gives an empty map.
QVariantMap RecentPageModel::entryDetails(const QString& id) const {
  const RecentFileEntry* entry = entryOf(id);
  if (!entry) return {};
  return {{QStringLiteral("entryId"), id},
          {QStringLiteral("fileName"), peerText(entry->fileName)},
          {QStringLiteral("location"), peerText(historyLocationText(*entry))},
          {QStringLiteral("deviceName"), displayNameOf(*entry)},
          {QStringLiteral("deviceType"), static_cast<int>(entry->peerDeviceType)},
          {QStringLiteral("time"),
           formatHistoryTime(entry->timestamp.millisecondsSinceEpoch(), languageTag_)},
          {QStringLiteral("action"), static_cast<int>(entry->action)},
          {QStringLiteral("actionLine"),
           historyActionLine(*entry, actionLabel(static_cast<int>(entry->action)))}};
}

// The value is clamped before the cast, so a number outside 0 to 7 still maps to an action at the
// nearer end: 9 becomes 7 and -1 becomes 0.
QString RecentPageModel::actionLabel(int action) const {
  return historyActionLabel(static_cast<RecentFileAction>(std::clamp(action, 0, 7)));
}

}  // namespace qv::screens
