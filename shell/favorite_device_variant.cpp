/*
 * Turns a trusted-device record into a QVariantMap for the screens and merges their edits into a
 * copy of a base record. The two directions are not symmetric: derived entries such as name and
 * hasPairId go out but are never read back.
 */
#include "shell/favorite_device_variant.hpp"

#include <QString>

namespace qv::shell {
namespace {
QString text(const std::string& value) {
  return QString::fromStdString(value);
}
}  // namespace

QVariantMap favoriteDeviceVariant(const FavoriteDevice& device) {
  QVariantMap map{{"id", text(device.id)},
                  {"fingerprint", text(device.fingerprint)},
                  {"ip", text(device.ip)},
                  {"port", static_cast<qlonglong>(device.port)},
                  {"alias", text(device.alias)},
                  {"deviceType", static_cast<int>(device.deviceType)},
                  {"deviceModel", device.deviceModel ? text(*device.deviceModel) : QString()},
                  {"hasPairId", device.pairId.has_value()},
                  {"allowRead", device.allowRead},
                  {"allowWrite", device.allowWrite},
                  {"hideDevice", device.hideDevice},
                  {"name", text(device.displayName())}};
  // Unlike deviceModel, which goes out as a null string when absent, this key is left out
  // altogether.
  if (device.editedAlias) map.insert("editedAlias", text(*device.editedAlias));
  return map;
}

FavoriteDevice withScreenEdits(const FavoriteDevice& base, const QVariantMap& edited) {
  FavoriteDevice device = base;
  const auto flag = [&](const char* key, bool& field) {
    if (edited.contains(key)) field = edited.value(key).toBool();
  };
  flag("allowRead", device.allowRead);
  flag("allowWrite", device.allowWrite);
  flag("hideDevice", device.hideDevice);
  // A missing key reads as an empty string, so it takes the same path as a blank one. Trimming
  // only decides blankness: " Desk " is stored with its spaces.
  const QString custom = edited.value("editedAlias").toString();
  if (custom.trimmed().isEmpty()) {
    device.editedAlias.reset();
  } else {
    device.editedAlias = custom.toStdString();
  }
  return device;
}

}  // namespace qv::shell
