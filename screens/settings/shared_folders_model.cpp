/*
 * Keeps the card's rows as a copy of the core's shared roots and hands the card's actions to the
 * core. Rows come only from rebuild(), which reads a snapshot; no action edits them itself, so a
 * change shows only when rebuild() runs again. Answers to those actions come through callbacks
 * that guard against a model already destroyed, and failures they report become signals.
 */
#include "screens/settings/shared_folders_model.hpp"

#include <algorithm>

#include "screens/common/hand_core.hpp"

namespace qv::screens {

SharedFoldersModel::SharedFoldersModel() : SharedFoldersModel(nullptr) {}

SharedFoldersModel::SharedFoldersModel(SettingsCore* core, QObject* parent)
    : KeyedListModel(parent) {
  // The count has no signal of its own: inserted and removed rows announce it.
  connect(this, &QAbstractItemModel::rowsInserted, this, &SharedFoldersModel::countChanged);
  connect(this, &QAbstractItemModel::rowsRemoved, this, &SharedFoldersModel::countChanged);
  if (!handCoreTo(this, core_, core, &SharedFoldersModel::rebuild)) rebuild();
}

void SharedFoldersModel::setCore(SettingsCore* core) {
  if (handCoreTo(this, core_, core, &SharedFoldersModel::rebuild)) Q_EMIT coreChanged();
}

void SharedFoldersModel::setOpenOnTap(bool value) {
  if (openOnTap_ == value) return;
  openOnTap_ = value;
  Q_EMIT openOnTapChanged();
}

void SharedFoldersModel::rebuild() {
  std::vector<SharedFolderItem> next;
  // Without a core `next` stays empty, which clears the rows.
  if (core_) {
    for (const auto& root : core_->snapshot().settings.sharedRoots) {
      next.push_back({QString::fromStdString(root.id), QString::fromStdString(root.displayName),
                      QString::fromStdString(root.localPath)});
    }
  }
  setItems(std::move(next));
}

void SharedFoldersModel::add() {
  if (!core_) return;
  QPointer<SharedFoldersModel> self(this);
  core_->pickFolder([self](std::optional<std::string> path) {
    // The answer may come after the model or its core is gone, and a cancelled dialog gives no
    // path; in each case nothing is shared.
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
  const auto at = std::find_if(items().begin(), items().end(),
                               [&](const SharedFolderItem& item) { return item.key == id; });
  if (at == items().end()) return;
  QPointer<SharedFoldersModel> self(this);
  // The name is copied now, because `at` may no longer be valid when the answer comes.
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
