#pragma once
// What discovery reads of and tells to the rest of the application, as one small interface,
// so that the presence rules run in tests without a server, settings store or trusted list.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/discovery_executor.hpp"
#include "platform/state/provider_container.hpp"
#include "records/favorite_device.hpp"
#include "records/settings_state.hpp"

namespace qv {

namespace asio = boost::asio;

// Every time of discovery (contact, sightings, checks, throttles) comes from this clock.
using DiscoveryClock = std::function<std::chrono::system_clock::time_point()>;

struct RunningServer {
  std::string alias;
  std::int64_t port = 0;
};

class DiscoveryEnvironment {
 public:
  virtual ~DiscoveryEnvironment() = default;
  virtual std::optional<RunningServer> runningServer() const = 0;
  virtual SettingsState settings() const = 0;
  virtual std::string ownFingerprint() const = 0;
  virtual void networkLog(std::string line) = 0;
  virtual asio::awaitable<void> updateTrustedEndpoint(std::string fingerprint, std::string alias,
                                                      std::string ip, std::int64_t port) = 0;
  virtual std::vector<FavoriteDevice> trustedDevices() const = 0;
  // The scan list of the network state: this computer's scan-usable private addresses.
  virtual std::vector<std::string> legacyScanList() const = 0;
  // Starts the multicast DNS browse (completes when it has started).
  virtual asio::awaitable<void> startBrowsing() = 0;
};

// The application's environment, read from the service registry.
std::shared_ptr<DiscoveryEnvironment> makeRegistryEnvironment(ProviderContainer& container);

inline const Provider<DiscoveryEnvironment> discoveryEnvironmentProvider{
    "discoveryEnvironmentProvider",
    [](ProviderContainer& container) { return makeRegistryEnvironment(container); }};

}  // namespace qv
