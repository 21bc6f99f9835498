/*
 * Presents the visible entries of a listing to Qt views as rows that are indices into a shared
 * listing, and works out each tile's texts and state on demand in data(). Row changes take one of
 * three paths: replaceRows resets everything, updateRows carries surviving keys into a new listing
 * and then hands over to refilterRows, and refilterRows merges old and new rows by rank. The last
 * two fall back to a reset when the change has too many runs. The order must already describe the
 * new listing when they run, since the ranks come from it. Flags, downloads and the tile context
 * arrive from outside and are announced for the roles they affect.
 */
#include "screens/browser/browser_entries_model.hpp"

#include <algorithm>
#include <unordered_map>

#include "client/download_cache.hpp"
#include "screens/browser/entry_rules.hpp"
#include "screens/common/peer_text.hpp"

namespace qv::screens {
namespace {

// An absent number becomes an invalid QVariant, so a view can tell an unknown size from a size of
// 0.
QVariant optionalNumber(const std::optional<std::int64_t>& value) {
  return value ? QVariant(static_cast<qint64>(*value)) : QVariant();
}

using Model = BrowserEntriesModel;

// In the order of the bits of EntryFlag.
const QList<int> kFlagRoles{Model::SelectedRole, Model::FocusedRole, Model::OpeningRole,
                            Model::RevealedRole};
// What a download's change touches.
const QList<int> kDownloadRoles{Model::DownloadStatusRole, Model::DownloadFractionRole,
                                Model::FolderActiveRole,   Model::SubtitleRole,
                                Model::ProgressTextRole,   Model::TrailingRole};
// A tile's name may take two lines; a peer's text beyond that is joined into the second.
constexpr int kShownNameLines = 2;

// Used both for the trailing control and for menuActionsOf, so the two follow the same rules. Of
// the download only the status is read, which lets menuActionsOf pass one with nothing else filled
// in.
std::vector<EntryMenu> menuOf(const FileEntryDto& entry, const TileDownload& download,
                              const Model::TileContext& context) {
  return entryMenuActions(
      {isFolder(entry), context.remote, context.writableHere, download.status});
}

}  // namespace

BrowserEntriesModel::BrowserEntriesModel(const EntryOrder& order, Flags flags, QObject* parent)
    : QAbstractListModel(parent), order_(order), flags_(std::move(flags)) {}

// Finds the entry behind a view's row, also halfway through a diff. With 3 rows in built_ and
// rest_ at 5, row 2 is built_[2] and row 4 is rows_[5 + 4 - 3], which is rows_[6].
EntryIndex BrowserEntriesModel::rowAt(std::size_t row) const {
  if (!diffing_) return rows_[row];
  return row < built_.size() ? built_[row] : rows_[rest_ + row - built_.size()];
}

int BrowserEntriesModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Between two announced changes of a diff the count must match what the views were told. With 10
  // old rows, 3 built and rest_ at 5 it is 3 + 10 - 5 = 8.
  const std::size_t count = diffing_ ? built_.size() + rows_.size() - rest_ : rows_.size();
  return static_cast<int>(count);
}

QVariant BrowserEntriesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const EntryIndex i = rowAt(static_cast<std::size_t>(index.row()));
  const FileEntryDto& entry = (*entries_)[i];
  // Keys come from the entry itself: while a new listing replaces rows the order already
  // indexes the new one.
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return QString::fromStdString(entry.name);
    case KeyRole:
      return QString::fromStdString(downloadKey(entry));
    case RelativePathRole:
      return QString::fromStdString(entry.relativePath);
    case IsFolderRole:
      return entry.kind == FileEntryKind::directory;
    case SizeBytesRole:
      return optionalNumber(entry.sizeBytes);
    case ModifiedMsRole:
      return optionalNumber(entry.modifiedMs);
    case ExtensionRole:
      return QString::fromStdString(entry.extension);
    case MimeTypeRole:
      return entry.mimeType ? QVariant(QString::fromStdString(*entry.mimeType)) : QVariant();
    case SelectedRole:
      // The flag roles ask flags_ each time; flagged_ serves only to find which rows differ
      // between two calls of flagsChanged.
      return (flags_(downloadKey(entry)) & kEntrySelected) != 0;
    case FocusedRole:
      return (flags_(downloadKey(entry)) & kEntryFocused) != 0;
    case OpeningRole:
      return (flags_(downloadKey(entry)) & kEntryOpening) != 0;
    case RevealedRole:
      return (flags_(downloadKey(entry)) & kEntryRevealed) != 0;
    case ShownNameRole:
      return cleanPeerText(QString::fromStdString(entry.name), kShownNameLines);
    case DownloadStatusRole: {
      const auto status = downloadOf(entry).status;
      return status ? static_cast<int>(*status) : -1;
    }
    case DownloadFractionRole: {
      const TileDownload download = downloadOf(entry);
      // Besides a download that is not running, one whose fraction cannot be computed also gives
      // -1.
      return download.status == DownloadStatus::downloading
                 ? downloadFraction(download.bytesDone, download.totalBytes).value_or(-1.0)
                 : -1.0;
    }
    case FolderActiveRole:
      return downloadOf(entry).folderActive;
    case SubtitleRole:
      return entrySubtitle(entry, downloadOf(entry), context_.languageTag, context_.rightToLeft);
    case SizeTextRole:
      return entrySizeText(entry);
    case ProgressTextRole:
      return entryProgressText(entry, downloadOf(entry));
    case TrailingRole: {
      const TileDownload download = downloadOf(entry);
      const bool opening = (flags_(downloadKey(entry)) & kEntryOpening) != 0;
      // The menu is built here only to learn whether it is empty. Through it this role also
      // depends on context_.remote and context_.writableHere, so setTileContext has to announce it
      // when they change.
      return static_cast<int>(entryTrailingControl({opening, context_.selectionMode,
                                                    download.folderActive, download.status,
                                                    menuOf(entry, download, context_).empty()}));
    }
    default:
      return {};
  }
}

TileDownload BrowserEntriesModel::downloadOf(const FileEntryDto& entry) const {
  return downloads_ ? downloads_(downloadKey(entry)) : TileDownload{};
}

QHash<int, QByteArray> BrowserEntriesModel::roleNames() const {
  return {{KeyRole, "entryKey"},
          {NameRole, "name"},
          {RelativePathRole, "relativePath"},
          {IsFolderRole, "isFolder"},
          {SizeBytesRole, "sizeBytes"},
          {ModifiedMsRole, "modifiedMs"},
          {ExtensionRole, "extension"},
          {MimeTypeRole, "mimeType"},
          {SelectedRole, "selected"},
          {FocusedRole, "focused"},
          {OpeningRole, "opening"},
          {RevealedRole, "revealed"},
          {ShownNameRole, "shownName"},
          {DownloadStatusRole, "downloadStatus"},
          {DownloadFractionRole, "downloadFraction"},
          {FolderActiveRole, "folderActive"},
          {SubtitleRole, "subtitle"},
          {SizeTextRole, "sizeText"},
          {ProgressTextRole, "progressText"},
          {TrailingRole, "trailing"}};
}

void BrowserEntriesModel::replaceRows(const Entries& entries, const std::vector<EntryIndex>& rows) {
  // The listing and the rows change together inside the reset, because a row's index has a meaning
  // only in its own listing.
  beginResetModel();
  entries_ = entries;
  rows_ = rows;
  endResetModel();
  ++resets_;
}

// Works in two phases: drop the rows that cannot stay, then switch to the new listing and let
// refilterRows insert the rest. For old keys A B C D and new keys B A D E, A and D are kept, rows
// 1 to 2 go in one run, and B and E are inserted around them.
void BrowserEntriesModel::updateRows(const Entries& entries, const std::vector<EntryIndex>& rows) {
  if (!entries_ || !entries || rows_.empty() || rows.empty() || diffing_) {
    replaceRows(entries, rows);
    return;
  }
  // Rows are matched by key because the same index may name another entry in the other listing. If
  // a key occurs twice, its first new row counts.
  std::unordered_map<std::string, std::size_t> positions;  // key -> its new row
  positions.reserve(rows.size());
  for (std::size_t p = 0; p < rows.size(); ++p)
    positions.emplace(downloadKey((*entries)[rows[p]]), p);
  // The rows that stay: those still listed, in an order the new one keeps.
  std::vector<bool> keep(rows_.size());
  std::vector<EntryIndex> kept;
  std::size_t removalRuns = 0;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const auto found = positions.find(downloadKey((*entries_)[rows_[r]]));
    // The rank must rise strictly, so kept ends up in the order that the merge in refilterRows
    // needs. The choice is greedy: when A B C becomes B C A, A is kept and B and C are removed and
    // inserted again.
    if (found != positions.end() &&
        (kept.empty() || order_.rankOf(rows[found->second]) > order_.rankOf(kept.back()))) {
      keep[r] = true;
      kept.push_back(rows[found->second]);
    } else if (r == 0 || keep[r - 1]) {
      // Counted only where a run starts, at the first row or right after a kept one.
      ++removalRuns;
    }
  }
  // Decided before any removal is announced, so the reset starts from rows the views still know.
  if (kept.empty() || removalRuns > kMaxRowRunsPerChange) {
    replaceRows(entries, rows);
    return;
  }
  // Removed while the rows still name the old listing, from the end so rows keep their numbers.
  for (std::size_t r = rows_.size(); r-- > 0;) {
    if (keep[r]) continue;
    // Widens the removal to the whole run, as Qt takes the first and last row inclusively. With
    // keep 1 0 0 1, r = 2 gives first = 1 and rows 1 to 2 go; r then becomes 1 and the loop goes
    // on at row 0.
    std::size_t first = r;
    while (first > 0 && !keep[first - 1]) --first;
    beginRemoveRows({}, static_cast<int>(first), static_cast<int>(r));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                rows_.begin() + static_cast<std::ptrdiff_t>(r) + 1);
    endRemoveRows();
    r = first;
  }
  // kept has exactly as many entries as the rows left after the removals, so both can be exchanged
  // without announcing a change of the row count.
  entries_ = entries;
  rows_ = std::move(kept);
  // The same keys in the same rows, now read from the new listing (sizes and dates may differ).
  Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
  refilterRows(rows);
}

// Both lists must rise strictly by rank in order_ and index the current entries_. The first pass
// only counts runs, and the second repeats the merge and announces each run.
void BrowserEntriesModel::refilterRows(const std::vector<EntryIndex>& rows) {
  // Both lists follow the same order, so one merge by rank finds the runs that differ.
  std::size_t runs = 0;
  {
    std::size_t a = 0, b = 0;
    int last = 0;  // -1 removing, +1 inserting
    while (a < rows_.size() || b < rows.size()) {
      int step;
      if (a < rows_.size() && b < rows.size() && rows_[a] == rows[b]) {
        step = 0;
        ++a, ++b;
      } else if (b == rows.size() ||
                 (a < rows_.size() && order_.rankOf(rows_[a]) < order_.rankOf(rows[b]))) {
        step = -1;
        ++a;
      } else {
        step = 1;
        ++b;
      }
      // A row that stays sets last to 0, so removals on both sides of it count as two runs. A
      // removal followed directly by an insertion also counts as two.
      if (step != 0 && step != last) ++runs;
      last = step;
    }
  }
  if (runs == 0) return;
  if (runs > kMaxRowRunsPerChange) {
    replaceRows(entries_, rows);
    return;
  }

  // From here rowAt and rowCount read built_ plus the tail of rows_. Until the flag is cleared,
  // rowOfKey answers -1 and announceAll stays silent, since a view may call back in between the
  // steps.
  diffing_ = true;
  built_.clear();
  built_.reserve(rows.size());
  rest_ = 0;
  std::size_t b = 0;
  while (rest_ < rows_.size() || b < rows.size()) {
    if (rest_ < rows_.size() && b < rows.size() && rows_[rest_] == rows[b]) {
      built_.push_back(rows[b]);
      ++rest_, ++b;
      continue;
    }
    // Everything before the merge point is already in built_, so its size is the view's row number
    // for the next change.
    const int at = static_cast<int>(built_.size());
    if (b == rows.size() ||
        (rest_ < rows_.size() && order_.rankOf(rows_[rest_]) < order_.rankOf(rows[b]))) {
      std::size_t end = rest_;
      while (end < rows_.size() &&
             (b == rows.size() || order_.rankOf(rows_[end]) < order_.rankOf(rows[b]))) {
        ++end;
      }
      // Moving rest_ between begin and end lowers rowCount by exactly the length of the run. With
      // 2 rows built, rest_ 2 and end 5, rows 2 to 4 are announced and the count falls by 3.
      beginRemoveRows({}, at, at + static_cast<int>(end - rest_) - 1);
      rest_ = end;
      endRemoveRows();
    } else {
      std::size_t end = b;
      while (end < rows.size() &&
             (rest_ == rows_.size() || order_.rankOf(rows[end]) < order_.rankOf(rows_[rest_]))) {
        ++end;
      }
      // The run goes into built_ between begin and end, so rowCount grows by exactly end - b. With
      // 2 rows built, b = 2 and end = 4, rows 2 to 3 are announced.
      beginInsertRows({}, at, at + static_cast<int>(end - b) - 1);
      built_.insert(built_.end(), rows.begin() + static_cast<std::ptrdiff_t>(b),
                    rows.begin() + static_cast<std::ptrdiff_t>(end));
      b = end;
      endInsertRows();
    }
  }
  // All old rows are used up and built_ equals the new rows, so the swap changes nothing a view
  // can see.
  rows_.swap(built_);
  built_.clear();
  diffing_ = false;
}

// Takes the position from the order first and accepts it only if rows_ holds the entry there;
// otherwise it searches all rows. During a diff it gives -1, because the rows are then split over
// two lists.
int BrowserEntriesModel::rowOfKey(const std::string& key) const {
  const std::int64_t index = order_.indexOfKey(key);
  if (index < 0 || diffing_) return -1;
  const auto entry = static_cast<EntryIndex>(index);
  // The order's visible list is the rows, once the controller has brought the model up to date.
  const std::int64_t position = const_cast<EntryOrder&>(order_).visiblePosition(entry);
  if (position >= 0 && static_cast<std::size_t>(position) < rows_.size() &&
      rows_[static_cast<std::size_t>(position)] == entry)
    return static_cast<int>(position);
  const auto found = std::find(rows_.begin(), rows_.end(), entry);
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

// Compares with the flags of the last call by XOR: a key that goes from 1 to 3 differs by 2, so
// only FocusedRole is announced. A key that is gone differs by all the flags it had. flags_ must
// already answer with the new state, as views read it again on the signal.
void BrowserEntriesModel::flagsChanged(FlaggedKeys flagged) {
  std::vector<std::pair<int, unsigned>> changed;  // row, the flags that differ
  const auto note = [&](const std::string& key, unsigned differ) {
    if (differ == 0) return;
    // An entry that is not shown needs no signal; its row asks for the flags when it appears.
    if (const int row = rowOfKey(key); row >= 0) changed.emplace_back(row, differ);
  };
  for (const auto& [key, flags] : flagged) {
    const auto was = flagged_.find(key);
    note(key, flags ^ (was == flagged_.end() ? 0u : was->second));
  }
  for (const auto& [key, flags] : flagged_) {
    if (!flagged.contains(key)) note(key, flags);
  }
  flagged_ = std::move(flagged);
  if (changed.empty() || rows_.empty()) return;
  // Past a few hundred rows (select all, a new listing) one change over all rows costs less.
  if (changed.size() > kMaxRowRunsPerChange) {
    Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1),
                       kFlagRoles + QList<int>{TrailingRole});
    return;
  }
  for (const auto& [row, differ] : changed) {
    QList<int> roles;
    // Bit n selects the role at position n: differ 5 has bits 0 and 2 set, giving SelectedRole and
    // OpeningRole.
    for (int bit = 0; bit < kFlagRoles.size(); ++bit) {
      if (differ & (1u << bit)) roles.push_back(kFlagRoles[bit]);
    }
    // The opening spinner is a trailing control.
    if (differ & kEntryOpening) roles.push_back(TrailingRole);
    Q_EMIT dataChanged(index(row), index(row), roles);
  }
}

void BrowserEntriesModel::setDownloads(Downloads downloads) {
  downloads_ = std::move(downloads);
  // An empty function detaches the source without a signal; later reads get a default
  // TileDownload.
  if (downloads_) announceAll(kDownloadRoles);
}

void BrowserEntriesModel::downloadChanged(const std::string& key) {
  if (const int row = rowOfKey(key); row >= 0) Q_EMIT dataChanged(index(row), index(row), kDownloadRoles);
}

void BrowserEntriesModel::setTileContext(const TileContext& context) {
  if (context == context_) return;
  QList<int> roles;
  // These three feed entryTrailingControl, the first two by way of whether the menu is empty.
  if (context.remote != context_.remote || context.writableHere != context_.writableHere ||
      context.selectionMode != context_.selectionMode)
    roles << TrailingRole;
  if (context.languageTag != context_.languageTag || context.rightToLeft != context_.rightToLeft)
    roles << SubtitleRole << ProgressTextRole;
  // Stored after the comparisons and before the signal, because views may read the roles again
  // while it is being emitted.
  context_ = context;
  announceAll(roles);
}

void BrowserEntriesModel::announceAll(const QList<int>& roles) {
  // An empty role list must not reach dataChanged, where Qt takes it to mean that every role may
  // have changed.
  if (roles.isEmpty() || diffing_ || rowCount() == 0) return;
  Q_EMIT dataChanged(index(0), index(rowCount() - 1), roles);
}

QVariantList BrowserEntriesModel::menuActionsOf(const QString& key, int downloadStatus) const {
  QVariantList actions;
  const int row = rowOfKey(key.toStdString());
  if (row < 0) return actions;
  const FileEntryDto& entry = (*entries_)[rowAt(static_cast<std::size_t>(row))];
  TileDownload download;
  // The menu follows the status the caller passes, not the one downloads_ would give now.
  download.status = downloadStatusOf(downloadStatus);
  for (EntryMenu item : menuOf(entry, download, context_)) actions.append(static_cast<int>(item));
  return actions;
}

}  // namespace qv::screens
