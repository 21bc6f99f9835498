#pragma once
// What the shell needs of discovery (nearby devices, multicast DNS, UDP announcements,
// scans and the local network state), as one small interface, so that start-up and the
// coalesced restart run in tests against a recording double. The registry's entry is the
// adapter over the discovery module's own entries.

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/network_state.hpp"

namespace qv::shell {

namespace asio = boost::asio;

class DiscoveryPort {
 public:
  virtual ~DiscoveryPort() = default;

  virtual StateNotifier<NetworkState>& networkState() = 0;
  // Recomputes the network state; completes when it has been replaced.
  virtual asio::awaitable<void> refreshNetworkState() = 0;

  // Multicast DNS.
  virtual asio::awaitable<void> stopAdvertising() = 0;
  virtual asio::awaitable<void> stopBrowsing() = 0;
  virtual asio::awaitable<void> advertise(int port) = 0;
  virtual asio::awaitable<void> startBrowsing() = 0;

  // Nearby devices: (re)starts the UDP listener when discoverable and enabled; answers
  // whether it is on.
  virtual asio::awaitable<bool> restartMulticast() = 0;
  virtual asio::awaitable<void> quickCheck(bool force) = 0;
  virtual asio::awaitable<void> announceExit() = 0;
  virtual bool discoverable() const = 0;

  // Scans.
  virtual asio::awaitable<void> smartScan(bool light, bool force) = 0;
  virtual asio::awaitable<void> quickScan(bool force) = 0;
};

// Discovery as the registry holds it: `networkStateProvider`, `nearbyDevicesProvider`,
// `scanCoordinatorProvider` and `mdnsServiceProvider`, each read when first used, so the
// core's hooks (the executor, the multicast DNS service) are in place by then.
std::shared_ptr<DiscoveryPort> makeRegistryDiscovery(ProviderContainer& container);

inline const Provider<DiscoveryPort> discoveryPortProvider{
    "discoveryPortProvider",
    [](ProviderContainer& container) { return makeRegistryDiscovery(container); }};

}  // namespace qv::shell
