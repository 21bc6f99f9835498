/*
 * Turns whole download snapshots into row changes for the model and one signal per affected tile.
 * `apply` first compares the new snapshot with the old rows and folders, then replaces both, and
 * only then emits `entryChanged`. A tile answers the signal by asking `tileDownloadOf`, which
 * looks its key up in the row index and the folder set.
 */
#include "screens/browser/download_state_model.hpp"

#include <QSet>

#include "screens/browser/entry_rules.hpp"

namespace qv::screens {

QVariant DownloadStateModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const DownloadState& row = at(index.row());
  switch (role) {
    case KeyRole:
      return QString::fromStdString(row.key);
    case StatusRole:
      return static_cast<int>(row.status);
    case BytesDoneRole:
      return static_cast<qlonglong>(row.bytesDone);
    case TotalBytesRole:
      // An unknown total is an invalid QVariant, while an unknown fraction below is -1, which
      // stays a number.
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

QList<int> DownloadStateModel::changedRoles(const DownloadState& before,
                                            const DownloadState& after) const {
  QList<int> roles;
  if (after.status != before.status) roles << StatusRole;
  // The fraction is computed from both numbers, so a change of either reports all three roles.
  if (after.bytesDone != before.bytesDone || after.totalBytes != before.totalBytes)
    roles << BytesDoneRole << TotalBytesRole << FractionRole;
  return roles;
}

void DownloadStateModel::apply(DownloadSnapshot snapshot) {
  // The tiles to tell: every entry whose row comes, goes or changes.
  QSet<QString> touched;
  // Must run before `setItems`, while the rows and `rowOfKey_` still describe the old snapshot.
  // Going from {A at 10 bytes, B} to {A at 20 bytes, C} touches A and C here and B in the next
  // loop.
  std::unordered_set<std::string> next;
  for (const auto& item : snapshot.items) {
    next.insert(item.key);
    const auto it = rowOfKey_.find(item.key);
    if (it == rowOfKey_.end() || !(items()[it->second] == item)) {
      touched.insert(QString::fromStdString(item.key));
    }
  }
  for (const auto& row : items()) {
    if (!next.contains(row.key)) touched.insert(QString::fromStdString(row.key));
  }
  setItems(std::move(snapshot.items));
  // Rows may have moved, so every position is built anew.
  rowOfKey_.clear();
  for (std::size_t i = 0; i < items().size(); ++i) rowOfKey_.emplace(items()[i].key, i);

  // Only folders that start or stop being active are touched, whether or not they have a row.
  std::unordered_set<std::string> folders(snapshot.activeFolders.begin(),
                                          snapshot.activeFolders.end());
  for (const auto& key : folders) {
    if (!activeFolders_.contains(key)) touched.insert(QString::fromStdString(key));
  }
  for (const auto& key : activeFolders_) {
    if (!folders.contains(key)) touched.insert(QString::fromStdString(key));
  }
  activeFolders_ = std::move(folders);

  // Emitted last, so a slot that calls `tileDownloadOf` reads the new state; the set gives a key
  // touched twice a single signal.
  for (const auto& key : touched) Q_EMIT entryChanged(key);
}

TileDownload DownloadStateModel::tileDownloadOf(const std::string& key) const {
  TileDownload state;
  state.folderActive = activeFolders_.contains(key);
  if (auto it = rowOfKey_.find(key); it != rowOfKey_.end()) {
    const DownloadState& row = items()[it->second];
    state.status = row.status;
    state.bytesDone = row.bytesDone;
    state.totalBytes = row.totalBytes;
  }
  return state;
}

}  // namespace qv::screens
