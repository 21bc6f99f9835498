#pragma once
// The trusted devices in the user's order, as list rows keyed by their identifier. A new list
// from the store updates the rows it changed (a dragged row is one move) instead of resetting
// the view, so a dragged row and the focus stay where they are.

#include <QtQml/qqmlregistration.h>

#include <vector>

#include "records/favorite_device.hpp"
#include "screens/common/keyed_list_model.hpp"

namespace qv::screens {

class TrustedDevicesModel : public KeyedListModel<FavoriteDevice, &FavoriteDevice::id> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the paired devices controller's devices")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role { RecordRole = Qt::UserRole + 1, NameRole, DeviceTypeRole, FingerprintRole, IdRole };

  explicit TrustedDevicesModel(QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  const std::vector<FavoriteDevice>& devices() const { return items(); }
  void setDevices(std::vector<FavoriteDevice> devices) { setItems(std::move(devices)); }

 Q_SIGNALS:
  void countChanged();

 protected:
  void onCountChanged() override { Q_EMIT countChanged(); }
};

}  // namespace qv::screens
