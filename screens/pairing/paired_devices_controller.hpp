#pragma once
// The paired devices page: the trusted list in the user's order with its row actions (edit,
// remove, reorder) and the rename of this device. Whoever shows the page hands it in; the
// program's is wired to the core.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <string>
#include <vector>

#include "records/favorite_device.hpp"
#include "screens/pairing/trusted_devices_model.hpp"

namespace qv::screens {

// What the page asks of the core; each call returns at once, and a failure shows in the
// error snack bar.
struct PairedDevicesServices {
  std::function<void(FavoriteDevice)> upsert;
  std::function<void(std::string fingerprint)> remove;
  // `to` is the final index.
  std::function<void(int from, int to)> reorder;
  // The name as its dialog returns it (trimmed).
  std::function<void(std::string name)> rename;
};

class PairedDevicesController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("handed to the paired devices page by whoever opens it")
  Q_PROPERTY(qv::screens::TrustedDevicesModel* devices READ devices CONSTANT)
  // The stored name of this device, which the rename dialog starts from.
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)
  Q_PROPERTY(bool canHost READ canHost NOTIFY canHostChanged)
 public:
  explicit PairedDevicesController(PairedDevicesServices services, QObject* parent = nullptr);

  TrustedDevicesModel* devices() { return &devices_; }
  QString deviceName() const { return deviceName_; }
  bool canHost() const { return canHost_; }

  // From the core's snapshots (GUI thread).
  void setDevices(std::vector<FavoriteDevice> devices);
  void setDeviceName(const QString& name);
  void setCanHost(bool canHost);

  Q_INVOKABLE QVariantMap recordAt(int row) const;
  // The edit dialog's result: its changes applied to the stored record of that fingerprint
  // (a record removed meanwhile is not brought back).
  Q_INVOKABLE void save(const QVariantMap& edited);
  Q_INVOKABLE void remove(const QString& fingerprint);
  // A dragged row to its final index, stored; the card list has moved it on screen already,
  // and the stored list comes back as a move of that row.
  Q_INVOKABLE void reorder(int from, int to);
  Q_INVOKABLE void rename(const QString& entered);

 Q_SIGNALS:
  void deviceNameChanged();
  void canHostChanged();

 private:
  PairedDevicesServices services_;
  TrustedDevicesModel devices_;
  QString deviceName_;
  bool canHost_ = true;
};

}  // namespace qv::screens
