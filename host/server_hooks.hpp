#pragma once
// What the server's start and stop and the discovery routes need of later subsystems
// (multicast DNS, upload sessions, incoming transfers, nearby devices). The defaults do
// nothing, so the host works alone; the shell overrides these entries with the real ones.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "platform/state/provider_container.hpp"
#include "records/device.hpp"

namespace qv {

namespace http {
class Router;
}

namespace asio = boost::asio;

class ServerLifecycleHooks {
 public:
  virtual ~ServerLifecycleHooks() = default;

  // Called on every start after the pairing routes: registers the file API routes (and
  // starts the clean-up of stale upload files).
  virtual void registerFileRoutes(http::Router& /*router*/) {}
  // Started, not awaited, after a start when the setting `mdnsScan` is on.
  virtual asio::awaitable<void> advertise(int /*port*/) { co_return; }
  virtual asio::awaitable<void> startBrowsing() { co_return; }
  // Awaited in this order by every stop, also when the server is not running.
  virtual asio::awaitable<void> stopAdvertising() { co_return; }
  virtual asio::awaitable<void> stopBrowsing() { co_return; }
  // Cancels every upload session, empties the canceled-session markers.
  virtual asio::awaitable<void> cancelAllUploadSessions() { co_return; }
  virtual asio::awaitable<void> clearIncomingTransfers() { co_return; }
};

inline const Provider<ServerLifecycleHooks> serverLifecycleHooksProvider{
    "serverLifecycleHooksProvider",
    [](ProviderContainer&) { return std::make_shared<ServerLifecycleHooks>(); }};

// The discovery routes' view of the nearby devices.
class NearbyDevicesPort {
 public:
  virtual ~NearbyDevicesPort() = default;

  // Whether this device answers the discovery and pairing routes.
  virtual bool isDiscoverable() const { return true; }
  // The device listed at `ip`, if any.
  virtual std::optional<Device> listedAt(const std::string& /*ip*/) const { return std::nullopt; }
  // Adds or refreshes a verified device; not awaited by the routes.
  virtual void upsertDevice(Device /*device*/) {}
  // Asks the peer for its info; none when it does not answer as expected.
  virtual asio::awaitable<std::optional<Device>> probeInfo(
      std::string /*ip*/, int /*port*/, std::optional<std::string> /*expectedFingerprint*/) {
    co_return std::nullopt;
  }
};

inline const Provider<NearbyDevicesPort> nearbyDevicesPortProvider{
    "nearbyDevicesPortProvider",
    [](ProviderContainer&) { return std::make_shared<NearbyDevicesPort>(); }};

}  // namespace qv
