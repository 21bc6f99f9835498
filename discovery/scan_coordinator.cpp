/*
 * Drives the nearby-devices notifier through a quick or a smart scan. Both return at once when no
 * server runs or a scan is already marked as running, but only the smart scan sets that mark. The
 * smart scan first uses announcements and browsing, then probes the trusted devices, and last
 * searches an address range or whole networks. Standard exceptions are logged here and do not
 * reach the caller.
 */
#include "discovery/scan_coordinator.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>

#include "discovery/ipv4_address.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"

namespace qv {

asio::awaitable<void> ScanCoordinator::quickScan(bool force) {
  auto& env = nearby_.environment();
  if (!env.runningServer() || nearby_.state().scanningNow) co_return;
  try {
    co_await nearby_.quickCheck(force);
    if (force) {
      auto trusted = env.trustedDevices();
      co_await nearby_.probeSavedDevices(std::move(trusted));
    }
    // This is a plain call, not awaited, so the quick scan can end before any peer has answered.
    if (env.settings().multicastScan) nearby_.requestAnnouncement(force, false);
  } catch (const std::exception& error) {
    env.networkLog(std::string("[Scan] Quick scan failed: ") + error.what());
  }
}

asio::awaitable<void> ScanCoordinator::smartScan(bool light, bool force) {
  if (!nearby_.environment().runningServer() || nearby_.state().scanningNow) co_return;
  // Nothing suspends between the check above and this call, so a second scan on the same executor
  // cannot slip in between.
  nearby_.setScanning(true);
  try {
    co_await runSmartScan(light, force);
  } catch (const std::exception& error) {
    nearby_.environment().networkLog(std::string("[Scan] Smart scan failed: ") + error.what());
  }
  // The steps live in a separate coroutine so that its early returns, like a logged failure, still
  // lead here and clear the mark.
  nearby_.setScanning(false);
}

asio::awaitable<void> ScanCoordinator::runSmartScan(bool light, bool force) {
  auto& env = nearby_.environment();
  // A copy, so settings changed during the waits below do not affect a scan under way.
  const auto settings = env.settings();
  if (!light) co_await nearby_.quickCheck(force);
  if (settings.mdnsScan) co_await env.startBrowsing();
  if (settings.multicastScan) nearby_.requestAnnouncement(force || light, true);
  if (settings.multicastScan || settings.mdnsScan) {
    // Gives peers 750 ms to respond before the saved devices are probed; skipped when both
    // mechanisms are off.
    asio::steady_timer settle(nearby_.executor(), kSmartScanSettleDelay);
    co_await settle.async_wait(asio::use_awaitable);
  }
  const auto trusted = env.trustedDevices();
  co_await nearby_.probeSavedDevices(trusted);
  if (!settings.fullNetScan) co_return;
  std::set<std::string> excluded;
  // The trusted devices were just probed, so the wider scans skip their addresses.
  for (const auto& device : trusted) excluded.insert(device.ip);
  bool ranged = false;
  if (settings.scanIpRange) {
    auto pending = nearby_.scanRange(excluded, settings.port, *settings.scanIpRange);
    ranged = co_await std::move(pending);
  }
  std::vector<std::string> networks;
  std::set<std::uint32_t> seen;
  for (const auto& address : env.legacyScanList()) {
    const auto number = ipv4Number(address);
    if (number && seen.insert(*number & 0xFFFFFF00u).second) networks.push_back(address);
  }
  // A range scan that returned true replaces the network scan. A light scan stops here too, though
  // it may have scanned a range.
  if (ranged || light || networks.empty()) co_return;
  const int concurrency = subnetScanConcurrency(networks.size());
  // All networks at once; each scan runs as its own task and this one waits for all.
  auto remaining = std::make_shared<std::size_t>(networks.size());
  OneShotEvent allDone(nearby_.executor());
  for (const auto& network : networks) {
    // Captures nothing: parameters are copied into the coroutine's frame, while captures would
    // vanish with the closure at the end of the loop pass.
    auto one = [](NearbyDevicesNotifier* nearby, std::set<std::string> skip, std::string local,
                  std::int64_t port, int inFlight, std::shared_ptr<std::size_t> left,
                  OneShotEvent* done) -> asio::awaitable<void> {
      try {
        co_await nearby->scanNetwork(std::move(skip), local, port, inFlight);
      } catch (...) {
        // One network's failure must not keep the others' results from the scan.
        log::Logger("NearbyDevices")
            .warning("Scan of the network around " + local + " failed",
                     log::exceptionText(std::current_exception()));
      }
      // Counted after success and failure alike, or the waiting scan would never end. The raw
      // pointers stay valid because that scan waits for the count to reach zero.
      if (--*left == 0) done->set();
    };
    spawnDetached(
        nearby_.executor(), "scan a network",
        one(&nearby_, excluded, network, settings.port, concurrency, remaining, &allDone));
  }
  while (*remaining > 0) co_await allDone.wait();
}

const Provider<ScanCoordinator> scanCoordinatorProvider{
    "scanCoordinatorProvider", [](ProviderContainer& container) {
      return std::make_shared<ScanCoordinator>(container.read(nearbyDevicesProvider));
    }};

}  // namespace qv
