/*
 * Defines two plain value records and, for each, a companion struct that carries the fields to
 * replace. copyWith leaves the original alone and returns a new record built by applyChanges. Its
 * body follows the companion struct because that type has to be complete there, while the
 * declaration inside the record needs only the forward declaration.
 */
#pragma once
// A peer seen on the network, and the nearby-devices state that holds them.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "records/enums.hpp"
#include "records/ordered_map.hpp"
#include "records/record_codec.hpp"

namespace qv {

struct DeviceChanges;

struct Device {
  // Copying a device with a new ip does not touch the map that holds it, so the caller has to
  // store it under the new key.
  std::string ip;  // dotted IPv4; also the device's key in NearbyDevicesState::devices
  std::int64_t port = 0;
  std::string fingerprint;
  std::string alias;
  std::optional<std::string> deviceModel;
  DeviceType deviceType = DeviceType::unknown;

  Device copyWith(const DeviceChanges& changes) const;
};
QV_RECORD(Device, ip, port, fingerprint, alias, deviceModel, deviceType)

struct DeviceChanges {
  Given<std::string> ip;
  Given<std::int64_t> port;
  Given<std::string> fingerprint;
  Given<std::string> alias;
  Given<std::optional<std::string>> deviceModel;
  Given<DeviceType> deviceType;
};
// The members are listed by hand, so a new field has to be added here too or reflection over the
// struct will not see it.
BOOST_DESCRIBE_STRUCT(DeviceChanges, (), (ip, port, fingerprint, alias, deviceModel, deviceType))

inline Device Device::copyWith(const DeviceChanges& changes) const {
  return applyChanges(*this, changes);
}

struct NearbyDevicesStateChanges;

struct NearbyDevicesState {
  std::set<std::string> runningIps;  // local addresses whose subnet scan runs
  OrderedMap<Device> devices;        // keyed by Device::ip, first listed first
  bool scanningNow = false;
  bool discoverable = true;

  NearbyDevicesState copyWith(const NearbyDevicesStateChanges& changes) const;
};
QV_RECORD(NearbyDevicesState, runningIps, devices, scanningNow, discoverable)

struct NearbyDevicesStateChanges {
  Given<std::set<std::string>> runningIps;
  Given<OrderedMap<Device>> devices;
  Given<bool> scanningNow;
  Given<bool> discoverable;
};
BOOST_DESCRIBE_STRUCT(NearbyDevicesStateChanges, (),
                      (runningIps, devices, scanningNow, discoverable))

inline NearbyDevicesState NearbyDevicesState::copyWith(
    const NearbyDevicesStateChanges& changes) const {
  return applyChanges(*this, changes);
}

}  // namespace qv
