/*
 * Decides, without keeping state between calls, what the device screens show. buildDeviceRows()
 * joins the nearby devices with the trusted records by fingerprint, splits them into visible and
 * hidden rows and derives the flags for this computer's own row and the placeholder. The other
 * functions are small independent steps for the pair dialog, the address field, the type filter
 * and card dragging.
 */
#include "screens/devices/device_rules.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "records/enums.hpp"

namespace qv::screens {
namespace {

bool listedOnDevicesPage(DeviceType type) {
  return type == DeviceType::mac || type == DeviceType::windows;
}

bool contains(const std::vector<DeviceType>& types, DeviceType type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// A port as typed: digits with an optional sign and surrounding blanks, like the usual
// integer parsers of the platform; anything else is not a number.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // std::from_chars accepts a minus sign but no plus, so the plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // Both checks are needed: "80a" stops before the end, and a number too large for 64 bits reports
  // an error.
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

FavoriteDevice syntheticRecord(const Device& device) {
  FavoriteDevice record;
  record.id = std::string(kUnpairedIdPrefix) + device.fingerprint;
  record.fingerprint = device.fingerprint;
  record.ip = device.ip;
  record.port = device.port;
  record.alias = device.alias;
  record.deviceType = device.deviceType;
  record.deviceModel = device.deviceModel;
  record.allowRead = true;
  record.allowWrite = true;
  record.hideDevice = false;
  return record;
}

bool thisDeviceCanHost(DeviceType thisDeviceType) {
  return listedOnDevicesPage(thisDeviceType);
}

// The nearby devices drive the list: a trusted record whose device is not nearby yields no row.
// Null pointers in the input read as empty lists.
DeviceListRows buildDeviceRows(const DeviceListInput& input) {
  static const std::vector<FavoriteDevice> kNoTrusted;
  static const NearbyDevicesState kNoNearby;
  const auto& trusted = input.trusted ? *input.trusted : kNoTrusted;
  const auto& nearby = input.nearby ? *input.nearby : kNoNearby;

  DeviceListRows rows;
  rows.hiddenTypes = hiddenDeviceTypesFromMask(input.hideDeviceTypes);
  const bool thisHidden = contains(rows.hiddenTypes, DeviceType::thisDevice);
  // Without canHost both flags stay false, whatever the mask says.
  rows.showThisRow = input.canHost && !thisHidden;
  rows.thisRowHidden = input.canHost && thisHidden;

  // A later duplicate fingerprint wins in both indexes.
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < trusted.size(); ++i) position[trusted[i].fingerprint] = i;

  struct Keyed {
    int key;
    DeviceRow row;
  };
  std::vector<Keyed> visible;
  std::vector<Keyed> hidden;
  for (const auto& [ip, device] : nearby.devices) {
    if (!listedOnDevicesPage(device.deviceType)) continue;
    DeviceRow row;
    row.device = device;
    const auto found = position.find(device.fingerprint);
    row.trusted = found != position.end();
    row.record = row.trusted ? trusted[found->second] : syntheticRecord(device);
    row.paired = row.trusted && row.record.pairId.has_value();
    // The type filter applies to trusted and untrusted rows alike; beyond it a trusted row follows
    // its own hideDevice and an untrusted one the common hideUnpaired setting.
    const bool isHidden = contains(rows.hiddenTypes, device.deviceType) ||
                          (row.trusted ? row.record.hideDevice : input.hideUnpaired);
    // A trusted row sorts by its record's place in the trusted list. Rows with records at 0 and 2
    // come first, in that order, then the untrusted rows, which share one key.
    const int key = row.trusted ? static_cast<int>(found->second) : kUntrustedOrderKey;
    (isHidden ? hidden : visible).push_back({key, std::move(row)});
  }
  const auto byKey = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
  // Stable, so untrusted rows, having equal keys, keep the order of nearby.devices.
  std::stable_sort(visible.begin(), visible.end(), byKey);
  std::stable_sort(hidden.begin(), hidden.end(), byKey);
  for (auto& item : visible) rows.visible.push_back(std::move(item.row));
  for (auto& item : hidden) rows.hidden.push_back(std::move(item.row));

  rows.visibleCount = static_cast<int>(rows.visible.size()) + (rows.showThisRow ? 1 : 0);
  // During a scan the placeholder is shown even when there are rows.
  rows.placeholderShown = rows.visibleCount == 0 || nearby.scanningNow;
  return rows;
}

std::vector<Device> pairCandidates(const NearbyDevicesState& nearby,
                                   const std::vector<FavoriteDevice>& trusted) {
  std::vector<Device> candidates;
  for (const auto& [ip, device] : nearby.devices) {
    const bool known = std::any_of(trusted.begin(), trusted.end(), [&](const FavoriteDevice& r) {
      return r.fingerprint == device.fingerprint;
    });
    if (!known) candidates.push_back(device);
  }
  return candidates;
}

// "nas:8080:x" gives host "nas" and port 8080, while "nas:" and "nas:x" keep the default port. A
// number out of range, as in "nas:70000", is still stored and makes the result invalid.
std::optional<TypedAddress> parseTypedAddress(std::string_view text, std::int64_t defaultPort) {
  if (text.empty()) return std::nullopt;
  TypedAddress address;
  address.port = defaultPort;
  const auto colon = text.find(':');
  // Without a colon the length is npos, which takes the whole text.
  address.host = std::string(text.substr(0, colon));
  if (colon != std::string_view::npos) {
    auto rest = text.substr(colon + 1);
    const auto next = rest.find(':');
    if (const auto port = parseInteger(rest.substr(0, next))) address.port = *port;
  }
  address.valid = !address.host.empty() && address.port >= kMinPort && address.port <= kMaxPort;
  return address;
}

std::vector<DeviceType> offeredFilterTypes(bool canHost) {
  std::vector<DeviceType> types{DeviceType::mac, DeviceType::windows};
  if (canHost) types.push_back(DeviceType::thisDevice);
  return types;
}

std::vector<DeviceType> toggledHiddenType(std::vector<DeviceType> hidden, DeviceType type) {
  const auto found = std::find(hidden.begin(), hidden.end(), type);
  if (found == hidden.end()) {
    hidden.push_back(type);
  } else {
    hidden.erase(found);
  }
  return hidden;
}

// Taking the card out moves the later positions down by one. From 1 to position 3 the card ends at
// 2; from 3 to position 1 it ends at 1.
int finalDropIndex(int from, int dropPosition) {
  return from < dropPosition ? dropPosition - 1 : dropPosition;
}

}  // namespace qv::screens
