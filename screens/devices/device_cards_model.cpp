/*
 * Answers role lookups from a vector of cards and brings that vector in line with a new list one
 * row at a time. Removals, insertions and moves run between Qt's matching begin and end calls, so
 * views keep the delegates of surviving rows. A card's key decides whether it is the same row;
 * comparing the whole card only decides whether its data is announced as changed.
 */
#include "screens/devices/device_cards_model.hpp"

#include <algorithm>
#include <unordered_set>

namespace qv::screens {

QVariant DeviceCardsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const auto& item = items_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KeyRole:
      return item.key;
    case Qt::DisplayRole:
    case TitleRole:
      return item.title;
    case UnpairedRole:
      return item.unpaired;
    case SubtitlesRole:
      return item.subtitles;
    case TypeRole:
      return item.deviceType;
    case BusyRole:
      return item.busy;
    default:
      return {};
  }
}

QHash<int, QByteArray> DeviceCardsModel::roleNames() const {
  return {{KeyRole, "key"},           {TitleRole, "title"},
          {UnpairedRole, "unpaired"}, {SubtitlesRole, "subtitles"},
          {TypeRole, "deviceType"},   {BusyRole, "busy"}};
}

void DeviceCardsModel::setItems(std::vector<DeviceCardItem> next) {
  const int before = rowCount();
  std::unordered_set<QString> keep;
  for (const auto& item : next) keep.insert(item.key);
  // Goes from the last row to the first, so an erased row does not shift the indexes still to
  // visit.
  for (int row = rowCount() - 1; row >= 0; --row) {
    if (keep.contains(items_[static_cast<std::size_t>(row)].key)) continue;
    beginRemoveRows({}, row, row);
    items_.erase(items_.begin() + row);
    endRemoveRows();
  }
  // Rows before `row` already match the new list, so the search starts there. With A, B, C shown
  // and C, A wanted, B is gone by now; C is found at 1 and moved to 0, which leaves A at 1.
  for (int row = 0; row < static_cast<int>(next.size()); ++row) {
    auto& wanted = next[static_cast<std::size_t>(row)];
    const auto at =
        std::find_if(items_.begin() + row, items_.end(),
                     [&](const DeviceCardItem& item) { return item.key == wanted.key; });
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
  // Compares only the sizes: one card replaced by another emits nothing here.
  if (rowCount() != before) Q_EMIT countChanged();
}

}  // namespace qv::screens
