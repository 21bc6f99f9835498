/*
 * Forwards each call of the port interface straight to one nearby-devices notifier and keeps no
 * device data of its own, so answers come from the notifier at the time of the call.
 */
#pragma once
// The host's discovery routes reach the nearby devices through this adapter.

#include <memory>

#include "discovery/nearby_devices.hpp"
#include "host/server_hooks.hpp"

namespace qv {

class NearbyDevicesPortAdapter : public NearbyDevicesPort {
 public:
  explicit NearbyDevicesPortAdapter(NearbyDevicesNotifier& nearby) : nearby_(nearby) {}
  bool isDiscoverable() const override { return nearby_.isDiscoverable(); }
  std::optional<Device> listedAt(const std::string& ip) const override {
    return nearby_.deviceAt(ip);
  }
  void upsertDevice(Device device) override { nearby_.upsertDevice(device); }
  asio::awaitable<std::optional<Device>> probeInfo(
      std::string ip, int port, std::optional<std::string> expectedFingerprint) override {
    auto pending = nearby_.probeInfo(std::move(ip), port, std::move(expectedFingerprint));
    co_return co_await std::move(pending);
  }

 private:
  // A plain reference does not keep the notifier alive: it must outlive this adapter and a
  // probeInfo coroutine still running, which reaches it through here.
  NearbyDevicesNotifier& nearby_;
};

// For the shell: `container.override(nearbyDevicesPortProvider, makeNearbyDevicesPort(c))`.
inline std::shared_ptr<NearbyDevicesPort> makeNearbyDevicesPort(ProviderContainer& container) {
  return std::make_shared<NearbyDevicesPortAdapter>(container.read(nearbyDevicesProvider));
}

}  // namespace qv
