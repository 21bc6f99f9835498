#include "screens/browser/browser_entries_model.hpp"

namespace qv::screens {
namespace {

QVariant optionalNumber(const std::optional<std::int64_t>& value) {
  return value ? QVariant(static_cast<qint64>(*value)) : QVariant();
}

const QList<int> kFlagRoles{BrowserEntriesModel::SelectedRole, BrowserEntriesModel::FocusedRole,
                            BrowserEntriesModel::OpeningRole, BrowserEntriesModel::RevealedRole};

}  // namespace

BrowserEntriesModel::BrowserEntriesModel(const EntryOrder& order, Flags flags, QObject* parent)
    : QAbstractListModel(parent), order_(order), flags_(std::move(flags)) {}

EntryIndex BrowserEntriesModel::rowAt(std::size_t row) const {
  if (!diffing_) return rows_[row];
  return row < built_.size() ? built_[row] : rows_[rest_ + row - built_.size()];
}

int BrowserEntriesModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const std::size_t count = diffing_ ? built_.size() + rows_.size() - rest_ : rows_.size();
  return static_cast<int>(count);
}

QVariant BrowserEntriesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const EntryIndex i = rowAt(static_cast<std::size_t>(index.row()));
  const FileEntryDto& entry = (*entries_)[i];
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return QString::fromStdString(entry.name);
    case KeyRole:
      return QString::fromStdString(order_.keyAt(i));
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
      return (flags_(order_.keyAt(i)) & kEntrySelected) != 0;
    case FocusedRole:
      return (flags_(order_.keyAt(i)) & kEntryFocused) != 0;
    case OpeningRole:
      return (flags_(order_.keyAt(i)) & kEntryOpening) != 0;
    case RevealedRole:
      return (flags_(order_.keyAt(i)) & kEntryRevealed) != 0;
    default:
      return {};
  }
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
          {RevealedRole, "revealed"}};
}

void BrowserEntriesModel::replaceRows(const Entries& entries, const std::vector<EntryIndex>& rows) {
  beginResetModel();
  entries_ = entries;
  rows_ = rows;
  endResetModel();
  ++resets_;
}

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
      if (step != 0 && step != last) ++runs;
      last = step;
    }
  }
  if (runs == 0) return;
  if (runs > kMaxRowRunsPerChange) {
    replaceRows(entries_, rows);
    return;
  }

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
    const int at = static_cast<int>(built_.size());
    if (b == rows.size() ||
        (rest_ < rows_.size() && order_.rankOf(rows_[rest_]) < order_.rankOf(rows[b]))) {
      std::size_t end = rest_;
      while (end < rows_.size() &&
             (b == rows.size() || order_.rankOf(rows_[end]) < order_.rankOf(rows[b]))) {
        ++end;
      }
      beginRemoveRows({}, at, at + static_cast<int>(end - rest_) - 1);
      rest_ = end;
      endRemoveRows();
    } else {
      std::size_t end = b;
      while (end < rows.size() &&
             (rest_ == rows_.size() || order_.rankOf(rows[end]) < order_.rankOf(rows_[rest_]))) {
        ++end;
      }
      beginInsertRows({}, at, at + static_cast<int>(end - b) - 1);
      built_.insert(built_.end(), rows.begin() + static_cast<std::ptrdiff_t>(b),
                    rows.begin() + static_cast<std::ptrdiff_t>(end));
      b = end;
      endInsertRows();
    }
  }
  rows_.swap(built_);
  built_.clear();
  diffing_ = false;
}

void BrowserEntriesModel::flagsChanged() {
  if (rows_.empty()) return;
  Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), kFlagRoles);
}

void BrowserEntriesModel::rowFlagsChanged(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  Q_EMIT dataChanged(index(row), index(row), kFlagRoles);
}

}  // namespace qv::screens
