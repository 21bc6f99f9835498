/*
 * Turns each trusted device into the values a QML delegate reads: roleNames() gives the property
 * names, and data() answers for them from the FavoriteDevice at that row.
 */
#include "screens/pairing/trusted_devices_model.hpp"

#include "shell/favorite_device_variant.hpp"

namespace qv::screens {

TrustedDevicesModel::TrustedDevicesModel(QObject* parent) : KeyedListModel(parent) {}

QVariant TrustedDevicesModel::data(const QModelIndex& index, int role) const {
  // An invalid index, or a row at or past count(), gives an empty QVariant before at() touches the
  // list.
  if (!index.isValid() || index.row() >= count()) return {};
  const FavoriteDevice& device = at(index.row());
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

}  // namespace qv::screens
