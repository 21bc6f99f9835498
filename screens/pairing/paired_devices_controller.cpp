/*
 * Keeps the state behind the paired devices page and turns its row actions into calls on the
 * services it was given. The actions do not change the held list; it changes only when the owner
 * calls `setDevices`. A service left unset makes its action do nothing.
 */
#include "screens/pairing/paired_devices_controller.hpp"

#include <algorithm>

#include "shell/favorite_device_variant.hpp"

namespace qv::screens {

PairedDevicesController::PairedDevicesController(PairedDevicesServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

void PairedDevicesController::setDevices(std::vector<FavoriteDevice> devices) {
  devices_.setDevices(std::move(devices));
}

void PairedDevicesController::setDeviceName(const QString& name) {
  if (name == deviceName_) return;
  deviceName_ = name;
  Q_EMIT deviceNameChanged();
}

void PairedDevicesController::setCanHost(bool canHost) {
  if (canHost == canHost_) return;
  canHost_ = canHost;
  Q_EMIT canHostChanged();
}

QVariantMap PairedDevicesController::recordAt(int row) const {
  // A row outside the list gives an empty map, not an error.
  if (row < 0 || row >= devices_.count()) return {};
  return shell::favoriteDeviceVariant(devices_.devices()[static_cast<std::size_t>(row)]);
}

void PairedDevicesController::save(const QVariantMap& edited) {
  const std::string fingerprint =
      edited.value(QStringLiteral("fingerprint")).toString().toStdString();
  const auto& list = devices_.devices();
  const auto found = std::find_if(list.begin(), list.end(), [&](const FavoriteDevice& d) {
    return d.fingerprint == fingerprint;
  });
  // The list is searched at save time, so edits land on the record as it is now, and one that has
  // gone is dropped.
  if (found == list.end() || !services_.upsert) return;
  services_.upsert(shell::withScreenEdits(*found, edited));
}

void PairedDevicesController::remove(const QString& fingerprint) {
  if (services_.remove) services_.remove(fingerprint.toStdString());
}

void PairedDevicesController::reorder(int from, int to) {
  // Indexes are checked against the current list, which may have shrunk during a drag.
  if (from < 0 || to < 0 || from >= devices_.count() || to >= devices_.count() || from == to) {
    return;
  }
  if (services_.reorder) services_.reorder(from, to);
}

void PairedDevicesController::rename(const QString& entered) {
  // Only trimmed here; a blank name is passed on as an empty string.
  if (services_.rename) services_.rename(entered.trimmed().toStdString());
}

}  // namespace qv::screens
