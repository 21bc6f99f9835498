#pragma once
// The two scan entry points: the quick scan (re-check the known devices) and the smart scan
// (every mechanism in a fixed order, then whole /24 networks or a configured range).

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "discovery/nearby_devices.hpp"
#include "platform/state/provider_container.hpp"

namespace qv {

inline constexpr std::chrono::milliseconds kSmartScanSettleDelay{750};

class ScanCoordinator {
 public:
  explicit ScanCoordinator(NearbyDevicesNotifier& nearby) : nearby_(nearby) {}

  asio::awaitable<void> quickScan(bool force = false);
  asio::awaitable<void> smartScan(bool light = false, bool force = false);

 private:
  asio::awaitable<void> runSmartScan(bool light, bool force);
  NearbyDevicesNotifier& nearby_;
};

extern const Provider<ScanCoordinator> scanCoordinatorProvider;

}  // namespace qv
