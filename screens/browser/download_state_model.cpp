#include "screens/browser/download_state_model.hpp"

#include "screens/browser/entry_rules.hpp"

namespace qv::screens {

int DownloadStateModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DownloadStateModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const DownloadState& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KeyRole:
      return QString::fromStdString(row.key);
    case StatusRole:
      return static_cast<int>(row.status);
    case BytesDoneRole:
      return static_cast<qlonglong>(row.bytesDone);
    case TotalBytesRole:
      return row.totalBytes ? QVariant(static_cast<qlonglong>(*row.totalBytes)) : QVariant();
    case FractionRole: {
      const auto fraction = downloadFraction(row.bytesDone, row.totalBytes);
      return fraction ? *fraction : -1.0;
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> DownloadStateModel::roleNames() const {
  return {{KeyRole, "key"},
          {StatusRole, "status"},
          {BytesDoneRole, "bytesDone"},
          {TotalBytesRole, "totalBytes"},
          {FractionRole, "fraction"}};
}

void DownloadStateModel::reindex() {
  rowOfKey_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) rowOfKey_.emplace(rows_[i].key, i);
}

void DownloadStateModel::apply(DownloadSnapshot snapshot) {
  std::unordered_map<std::string, const DownloadState*> next;
  for (const auto& item : snapshot.items) next.emplace(item.key, &item);
  QSet<QString> touched;

  // Rows that are gone, removed from the end so earlier rows keep their numbers.
  for (std::size_t i = rows_.size(); i-- > 0;) {
    if (next.count(rows_[i].key)) continue;
    const int row = static_cast<int>(i);
    beginRemoveRows({}, row, row);
    touched.insert(QString::fromStdString(rows_[i].key));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
  }
  reindex();
  // Rows that stay change in place; only the roles that differ are announced.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const DownloadState& now = *next.at(rows_[i].key);
    if (now == rows_[i]) continue;
    QList<int> roles;
    if (now.status != rows_[i].status) roles << StatusRole;
    if (now.bytesDone != rows_[i].bytesDone || now.totalBytes != rows_[i].totalBytes)
      roles << BytesDoneRole << TotalBytesRole << FractionRole;
    rows_[i] = now;
    const QModelIndex at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at, roles);
    touched.insert(QString::fromStdString(now.key));
  }
  // New rows at the end, in the snapshot's order.
  std::vector<DownloadState> added;
  for (const auto& item : snapshot.items) {
    if (!rowOfKey_.count(item.key)) added.push_back(item);
  }
  if (!added.empty()) {
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    for (auto& item : added) {
      touched.insert(QString::fromStdString(item.key));
      rows_.push_back(std::move(item));
    }
    endInsertRows();
    reindex();
  }

  std::unordered_set<std::string> folders(snapshot.activeFolders.begin(),
                                           snapshot.activeFolders.end());
  for (const auto& key : folders) {
    if (!activeFolders_.contains(key)) touched.insert(QString::fromStdString(key));
  }
  for (const auto& key : activeFolders_) {
    if (!folders.contains(key)) touched.insert(QString::fromStdString(key));
  }
  activeFolders_ = std::move(folders);

  for (const auto& key : touched) Q_EMIT entryChanged(key);
}

TileDownload DownloadStateModel::tileDownloadOf(const std::string& key) const {
  TileDownload state;
  state.folderActive = activeFolders_.contains(key);
  if (auto it = rowOfKey_.find(key); it != rowOfKey_.end()) {
    const DownloadState& row = rows_[it->second];
    state.status = row.status;
    state.bytesDone = row.bytesDone;
    state.totalBytes = row.totalBytes;
  }
  return state;
}

}  // namespace qv::screens
