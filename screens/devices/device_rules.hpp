#pragma once
// The rules of the device screens, free of Qt: which nearby computers the devices list
// shows and in what order, which devices the pair dialog offers, how a typed address reads,
// the device-type filter and the final place of a dragged card.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/device.hpp"
#include "records/favorite_device.hpp"

namespace qv::screens {

// Sort key of a row without a trusted record: after every trusted one.
inline constexpr int kUntrustedOrderKey = 0x100000;
inline constexpr std::int64_t kMinPort = 1;
inline constexpr std::int64_t kMaxPort = 65535;

struct DeviceRow {
  FavoriteDevice record;  // the trusted record, or a synthetic one
  Device device;
  bool paired = false;   // a trusted record with the peer's pairing identifier
  bool trusted = false;  // a trusted record exists (with or without that identifier)
};

struct DeviceListInput {
  const std::vector<FavoriteDevice>* trusted = nullptr;
  const NearbyDevicesState* nearby = nullptr;
  std::int64_t hideDeviceTypes = 0;
  bool hideUnpaired = false;
  // This computer can share files and offers itself as a row.
  bool canHost = false;
};

struct DeviceListRows {
  std::vector<DeviceRow> visible;
  std::vector<DeviceRow> hidden;
  std::vector<DeviceType> hiddenTypes;
  bool showThisRow = false;
  bool thisRowHidden = false;
  int visibleCount = 0;
  bool placeholderShown = true;
};

// The device types whose bit is set in the `hideDeviceTypes` setting (bit = the type's index
// in the enumeration).
inline std::vector<DeviceType> hiddenDeviceTypesFromMask(std::int64_t mask) {
  return deviceTypesFromBits(mask);
}

// The record the list shows for a computer without a trusted record; never stored.
FavoriteDevice syntheticRecord(const Device& device);
DeviceListRows buildDeviceRows(const DeviceListInput& input);

// Whether this computer can offer its own folders: it is a Mac or Windows computer.
bool thisDeviceCanHost(DeviceType thisDeviceType);

// The nearby devices of any type that no trusted record names, in the nearby order.
std::vector<Device> pairCandidates(const NearbyDevicesState& nearby,
                                   const std::vector<FavoriteDevice>& trusted);

// What the add-by-address field asks for: a host, then optionally ":" and a port.
struct TypedAddress {
  std::string host;
  std::int64_t port = 0;
  // False when the host is empty or the port lies outside 1 to 65535: nothing to ask.
  bool valid = true;
};
// None for an empty text. Parts after a second ":" are ignored; a port that is not a number
// keeps `defaultPort`.
std::optional<TypedAddress> parseTypedAddress(std::string_view text, std::int64_t defaultPort);

// The types the filter menu offers: Mac and Windows, and this device when it can host.
std::vector<DeviceType> offeredFilterTypes(bool canHost);
// `hidden` with `type` added when it was shown, removed when it was hidden.
std::vector<DeviceType> toggledHiddenType(std::vector<DeviceType> hidden, DeviceType type);

// The final index of a row dragged from `from` and dropped at `dropPosition`, a position
// that still counts the dragged row.
int finalDropIndex(int from, int dropPosition);

}  // namespace qv::screens
