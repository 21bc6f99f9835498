#include "screens/pairing/trusted_devices_model.hpp"

#include <algorithm>

#include "shell/favorite_device_variant.hpp"

namespace qv::screens {
namespace {

bool sameIds(const std::vector<FavoriteDevice>& a, const std::vector<FavoriteDevice>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const FavoriteDevice& x, const FavoriteDevice& y) { return x.id == y.id; });
}

// `list` without its element at `index`.
std::vector<FavoriteDevice> without(std::vector<FavoriteDevice> list, std::size_t index) {
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return list;
}

}  // namespace

TrustedDevicesModel::TrustedDevicesModel(QObject* parent) : QAbstractListModel(parent) {}

int TrustedDevicesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant TrustedDevicesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const FavoriteDevice& device = devices_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case RecordRole:
      return shell::favoriteDeviceVariant(device);
    case Qt::DisplayRole:
    case NameRole:
      return QString::fromStdString(device.displayName());
    case DeviceTypeRole:
      return static_cast<int>(device.deviceType);
    case FingerprintRole:
      return QString::fromStdString(device.fingerprint);
    case IdRole:
      return QString::fromStdString(device.id);
    default:
      return {};
  }
}

QHash<int, QByteArray> TrustedDevicesModel::roleNames() const {
  return {{RecordRole, "record"},
          {NameRole, "name"},
          {DeviceTypeRole, "deviceType"},
          {FingerprintRole, "fingerprint"},
          {IdRole, "deviceId"}};
}

void TrustedDevicesModel::updateValues(const std::vector<FavoriteDevice>& next) {
  int first = count();
  int last = -1;
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (devices_[i] == next[i]) continue;
    first = std::min(first, static_cast<int>(i));
    last = static_cast<int>(i);
  }
  devices_ = next;
  if (first <= last) Q_EMIT dataChanged(index(first), index(last));
}

bool TrustedDevicesModel::applyAsOneStep(const std::vector<FavoriteDevice>& next) {
  const std::size_t size = devices_.size();
  if (next.size() == size) {
    if (sameIds(devices_, next)) {
      updateValues(next);
      return true;
    }
    // One row moved: taking it out of both lists leaves the same order.
    for (std::size_t from = 0; from < size; ++from) {
      const auto to = static_cast<std::size_t>(
          std::find_if(next.begin(), next.end(),
                       [&](const FavoriteDevice& d) { return d.id == devices_[from].id; }) -
          next.begin());
      if (to == size || to == from || !sameIds(without(devices_, from), without(next, to))) {
        continue;
      }
      const int f = static_cast<int>(from);
      const int t = static_cast<int>(to);
      beginMoveRows({}, f, f, {}, t > f ? t + 1 : t);
      const FavoriteDevice moved = devices_[from];
      devices_.erase(devices_.begin() + f);
      devices_.insert(devices_.begin() + t, moved);
      endMoveRows();
      updateValues(next);
      return true;
    }
    return false;
  }
  if (next.size() + 1 == size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (!sameIds(without(devices_, i), next)) continue;
      beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
      devices_ = next;
      endRemoveRows();
      return true;
    }
    return false;
  }
  if (next.size() == size + 1) {
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (!sameIds(devices_, without(next, i))) continue;
      beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
      devices_ = next;
      endInsertRows();
      return true;
    }
  }
  return false;
}

void TrustedDevicesModel::setDevices(std::vector<FavoriteDevice> devices) {
  const int before = count();
  if (!applyAsOneStep(devices)) {
    // Several changes at once (a first load, an import): there is no row to keep.
    beginResetModel();
    devices_ = std::move(devices);
    endResetModel();
  }
  if (count() != before) Q_EMIT countChanged();
}

}  // namespace qv::screens
