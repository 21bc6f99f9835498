#include "screens/settings/shared_folders_model.hpp"

#include <algorithm>
#include <unordered_set>

namespace qv::screens {

SharedFoldersModel::SharedFoldersModel(QObject* parent)
    : SharedFoldersModel(SettingsCore::current(), parent) {}

SharedFoldersModel::SharedFoldersModel(SettingsCore* core, QObject* parent)
    : QAbstractListModel(parent), core_(core) {
  if (core_) connect(core_, &SettingsCore::changed, this, &SharedFoldersModel::rebuild);
  rebuild();
}

int SharedFoldersModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant SharedFoldersModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const auto& item = items_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case IdRole:
      return item.id;
    case Qt::DisplayRole:
    case DisplayNameRole:
      return item.displayName;
    case LocalPathRole:
      return item.localPath;
    default:
      return {};
  }
}

QHash<int, QByteArray> SharedFoldersModel::roleNames() const {
  return {{IdRole, "folderId"}, {DisplayNameRole, "displayName"}, {LocalPathRole, "localPath"}};
}

void SharedFoldersModel::setOpenOnTap(bool value) {
  if (openOnTap_ == value) return;
  openOnTap_ = value;
  Q_EMIT openOnTapChanged();
}

void SharedFoldersModel::rebuild() {
  std::vector<SharedFolderItem> next;
  if (core_) {
    for (const auto& root : core_->snapshot().settings.sharedRoots) {
      next.push_back({QString::fromStdString(root.id), QString::fromStdString(root.displayName),
                      QString::fromStdString(root.localPath)});
    }
  }
  setItems(std::move(next));
}

void SharedFoldersModel::setItems(std::vector<SharedFolderItem> next) {
  const int before = rowCount();
  std::unordered_set<QString> keep;
  for (const auto& item : next) keep.insert(item.id);
  for (int row = rowCount() - 1; row >= 0; --row) {
    if (keep.contains(items_[static_cast<std::size_t>(row)].id)) continue;
    beginRemoveRows({}, row, row);
    items_.erase(items_.begin() + row);
    endRemoveRows();
  }
  for (int row = 0; row < static_cast<int>(next.size()); ++row) {
    auto& wanted = next[static_cast<std::size_t>(row)];
    const auto at =
        std::find_if(items_.begin() + row, items_.end(),
                     [&](const SharedFolderItem& item) { return item.id == wanted.id; });
    if (at == items_.end()) {
      beginInsertRows({}, row, row);
      items_.insert(items_.begin() + row, wanted);
      endInsertRows();
      continue;
    }
    const int from = static_cast<int>(at - items_.begin());
    if (from != row) {
      beginMoveRows({}, from, from, {}, row);
      auto moved = std::move(items_[static_cast<std::size_t>(from)]);
      items_.erase(items_.begin() + from);
      items_.insert(items_.begin() + row, std::move(moved));
      endMoveRows();
    }
    auto& current = items_[static_cast<std::size_t>(row)];
    if (!(current == wanted)) {
      current = wanted;
      Q_EMIT dataChanged(index(row), index(row));
    }
  }
  if (rowCount() != before) Q_EMIT countChanged();
}

void SharedFoldersModel::add() {
  if (!core_) return;
  QPointer<SharedFoldersModel> self(this);
  core_->pickFolder([self](std::optional<std::string> path) {
    if (!self || !path || !self->core_) return;
    self->core_->addSharedRoot(*path, [self](Failure failure) {
      if (self && failure) Q_EMIT self->errorSnackRequested(*failure);
    });
  });
}

void SharedFoldersModel::remove(const QString& id) {
  if (core_) core_->removeSharedRoot(id.toStdString());
}

void SharedFoldersModel::open(const QString& id) {
  if (!core_ || !openOnTap_) return;
  const auto at = std::find_if(items_.begin(), items_.end(),
                               [&](const SharedFolderItem& item) { return item.id == id; });
  if (at == items_.end()) return;
  QPointer<SharedFoldersModel> self(this);
  core_->openSharedRoot(id.toStdString(), [self, id, name = at->displayName](bool opened) {
    if (self && !opened) Q_EMIT self->openFailed(id, name);
  });
}

void SharedFoldersModel::reselect(const QString& id) {
  if (!core_) return;
  QPointer<SharedFoldersModel> self(this);
  core_->pickFolder([self, id](std::optional<std::string> path) {
    if (!self || !path || !self->core_) return;
    self->core_->reselectSharedRoot(id.toStdString(), *path, [self](Failure failure) {
      if (self && failure) Q_EMIT self->errorSnackRequested(*failure);
    });
  });
}

}  // namespace qv::screens
