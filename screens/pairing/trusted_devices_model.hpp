#pragma once
// The trusted devices in the user's order, as list rows. A new list from the store updates
// the rows it changed (one moved, removed or added row, or changed values) instead of
// resetting the view, so a dragged row and the focus stay where they are.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <vector>

#include "records/favorite_device.hpp"

namespace qv::screens {

class TrustedDevicesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the paired devices controller's devices")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role { RecordRole = Qt::UserRole + 1, NameRole, DeviceTypeRole, FingerprintRole, IdRole };

  explicit TrustedDevicesModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(devices_.size()); }

  const std::vector<FavoriteDevice>& devices() const { return devices_; }
  void setDevices(std::vector<FavoriteDevice> devices);

 Q_SIGNALS:
  void countChanged();

 private:
  bool applyAsOneStep(const std::vector<FavoriteDevice>& next);
  // Same rows in the same order: the rows whose values differ are announced.
  void updateValues(const std::vector<FavoriteDevice>& next);

  std::vector<FavoriteDevice> devices_;
};

}  // namespace qv::screens
