#pragma once
// A trusted (paired) device, stored as one JSON text per device under "devices".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/enums.hpp"
#include "records/record_codec.hpp"

namespace qv {

struct FavoriteDeviceChanges;

// Built in code with allowRead and allowWrite given; transient values for screens use the id
// kThisDeviceId or kUnpairedIdPrefix + fingerprint and are never stored.
struct FavoriteDevice {
  std::string id;  // issued by this host; the device sends it as "pairId"
  std::string fingerprint;
  std::string ip;
  std::int64_t port = 0;
  std::string alias;
  DeviceType deviceType = DeviceType::unknown;
  std::optional<std::string> deviceModel;
  std::optional<std::string> pairId;  // issued by the device to this host
  bool allowRead = true;
  bool allowWrite = true;
  bool hideDevice = false;
  std::optional<std::string> editedAlias;

  // The user's name for the device when set, else the one it announced.
  const std::string& displayName() const { return editedAlias ? *editedAlias : alias; }

  FavoriteDevice copyWith(const FavoriteDeviceChanges& changes) const;
};
QV_RECORD(FavoriteDevice, id, fingerprint, ip, port, alias, deviceType, deviceModel, pairId,
          allowRead, allowWrite, hideDevice, editedAlias)
QV_RECORD_DEFAULTS(FavoriteDevice, allowRead, allowWrite, hideDevice)
QV_RECORD_SECRETS(FavoriteDevice, id, pairId)

inline constexpr std::string_view kThisDeviceId = "this_device";
inline constexpr std::string_view kUnpairedIdPrefix = "unpaired_";

struct FavoriteDeviceChanges {
  Given<std::string> id;
  Given<std::string> fingerprint;
  Given<std::string> ip;
  Given<std::int64_t> port;
  Given<std::string> alias;
  Given<DeviceType> deviceType;
  Given<std::optional<std::string>> deviceModel;
  Given<std::optional<std::string>> pairId;
  Given<bool> allowRead;
  Given<bool> allowWrite;
  Given<bool> hideDevice;
  Given<std::optional<std::string>> editedAlias;
};
BOOST_DESCRIBE_STRUCT(FavoriteDeviceChanges, (),
                      (id, fingerprint, ip, port, alias, deviceType, deviceModel, pairId, allowRead,
                       allowWrite, hideDevice, editedAlias))

inline FavoriteDevice FavoriteDevice::copyWith(const FavoriteDeviceChanges& changes) const {
  return applyChanges(*this, changes);
}

}  // namespace qv
