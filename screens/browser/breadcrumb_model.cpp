/*
 * Turns a new location stack into a change at the end of the list: setLevels keeps the longest
 * common prefix, cuts the rest, appends what is new and then reports the kept rows' changed roles.
 * Which row is current is not stored; data() derives it from the row's position.
 */
#include "screens/browser/breadcrumb_model.hpp"

namespace qv::screens {

QVariant BreadcrumbModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const auto row = static_cast<std::size_t>(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return levels_[row].title;
    case CurrentRole:
      return row + 1 == levels_.size();
    default:
      return {};
  }
}

QHash<int, QByteArray> BreadcrumbModel::roleNames() const {
  return {{TitleRole, "title"}, {CurrentRole, "current"}};
}

void BreadcrumbModel::setLevels(std::vector<BreadcrumbLevel> next) {
  const std::size_t before = levels_.size();
  std::size_t kept = 0;
  while (kept < before && kept < next.size() && levels_[kept].rootId == next[kept].rootId &&
         levels_[kept].relativePath == next[kept].relativePath) {
    ++kept;
  }
  if (kept < before) {
    beginRemoveRows({}, static_cast<int>(kept), static_cast<int>(before) - 1);
    levels_.resize(kept);
    endRemoveRows();
  }
  if (kept < next.size()) {
    beginInsertRows({}, static_cast<int>(kept), static_cast<int>(next.size()) - 1);
    levels_.insert(levels_.end(), std::make_move_iterator(next.begin() + kept),
                   std::make_move_iterator(next.end()));
    endInsertRows();
  }
  // Last, so that a kept row's "current" is read from the new stack.
  for (std::size_t row = 0; row < kept; ++row) {
    QList<int> roles;
    // Still readable here, because only the levels from `kept` on were moved out of `next`.
    if (levels_[row].title != next[row].title) {
      levels_[row].title = next[row].title;
      roles.push_back(TitleRole);
    }
    // A kept row changes this role when exactly one of the two stacks ends at it. Going from two
    // levels to one, row 0 has 1 == 2 false and 1 == 1 true, so it becomes current.
    if ((row + 1 == before) != (row + 1 == next.size())) roles.push_back(CurrentRole);
    if (roles.isEmpty()) continue;
    const QModelIndex at = index(static_cast<int>(row));
    Q_EMIT dataChanged(at, at, roles);
  }
}

}  // namespace qv::screens
