/*
 * Forwards each discovery call to one of four registry entries and hands its result back
 * unchanged. No entry is cached: a private accessor looks it up in the container on every call, so
 * building the adapter touches none of them. The forwarding coroutines do that lookup only once
 * awaited, so a call whose awaitable is dropped does nothing.
 */
#include "shell/discovery_port.hpp"

#include "discovery/mdns_service.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/network_state.hpp"
#include "discovery/scan_coordinator.hpp"

namespace qv::shell {
namespace {

class RegistryDiscovery : public DiscoveryPort {
 public:
  explicit RegistryDiscovery(ProviderContainer& container) : container_(container) {}

  StateNotifier<NetworkState>& networkState() override { return network(); }
  asio::awaitable<void> refreshNetworkState() override { co_await network().refresh(); }

  asio::awaitable<void> stopAdvertising() override { co_await mdns().stopAdvertising(); }
  asio::awaitable<void> stopBrowsing() override { co_await mdns().stopBrowsing(); }
  asio::awaitable<void> advertise(int port) override { co_await mdns().advertise(port); }
  asio::awaitable<void> startBrowsing() override { co_await mdns().startBrowsing(); }

  asio::awaitable<bool> restartMulticast() override {
    co_return co_await nearby().restartMulticast();
  }
  // Goes to the nearby devices entry, unlike the similarly named `quickScan`, which goes to the
  // scan coordinator.
  asio::awaitable<void> quickCheck(bool force) override { co_await nearby().quickCheck(force); }
  asio::awaitable<void> announceExit() override { co_await nearby().announceExit(); }
  bool discoverable() const override {
    // Reads the container directly because `nearby()` is not const and cannot be called from here.
    return container_.read(nearbyDevicesProvider).isDiscoverable();
  }

  asio::awaitable<void> smartScan(bool light, bool force) override {
    co_await scans().smartScan(light, force);
  }
  asio::awaitable<void> quickScan(bool force) override { co_await scans().quickScan(force); }

 private:
  NetworkStateNotifier& network() { return container_.read(networkStateProvider); }
  MdnsService& mdns() { return container_.read(mdnsServiceProvider); }
  NearbyDevicesNotifier& nearby() { return container_.read(nearbyDevicesProvider); }
  ScanCoordinator& scans() { return container_.read(scanCoordinatorProvider); }

  // Held by reference, not owned: the container must outlive the adapter and every call still
  // suspended in it.
  ProviderContainer& container_;
};

}  // namespace

std::shared_ptr<DiscoveryPort> makeRegistryDiscovery(ProviderContainer& container) {
  return std::make_shared<RegistryDiscovery>(container);
}

}  // namespace qv::shell
