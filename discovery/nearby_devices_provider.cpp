// The registry's nearby-devices notifier, with its UDP announcements attached.

#include "discovery/multicast_service.hpp"
#include "discovery/nearby_devices.hpp"

namespace qv {

const Provider<NearbyDevicesNotifier> nearbyDevicesProvider{
    "nearbyDevicesProvider", [](ProviderContainer& container) {
      const auto executor = container.read(discoveryExecutorProvider).executor;
      auto& env = container.read(discoveryEnvironmentProvider);
      auto& probes = container.read(peerProbeClientProvider);
      // Both shared_ptrs are built on an empty owner: they point at the container's objects
      // without counting or deleting them, so those objects must outlive the notifier.
      auto notifier = std::make_shared<NearbyDevicesNotifier>(
          executor, std::shared_ptr<DiscoveryEnvironment>(std::shared_ptr<void>(), &env),
          std::shared_ptr<PeerProbeClient>(std::shared_ptr<void>(), &probes),
          &std::chrono::system_clock::now);
      notifier->attachMulticast(std::make_shared<MulticastService>(*notifier));
      // Comes after make_shared because the heartbeat loop holds the notifier weakly, which needs
      // an owning shared_ptr.
      notifier->startHeartbeat();
      return notifier;
    }};

}  // namespace qv
