#pragma once
// A new name or port for this device, applied the one way every screen applies it: restart
// the server with them first, and only then store the alias and port it really runs under,
// empty the nearby devices (so that peers are found again and learn the new name) and say
// hello to the ones listed before (so that they learn it at once), restart
// the UDP listener (it may listen on the port) and start a light scan. A restart that fails stores
// nothing and stops there; the failure reaches the caller, which shows it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/state/provider_container.hpp"
#include "records/persistence_service.hpp"
#include "records/settings_state.hpp"

namespace qv::shell {

namespace asio = boost::asio;

struct ServerIdentity {
  std::string alias;
  int port = 0;
  bool operator==(const ServerIdentity&) const = default;
};

// The steps, each on the app loop.
struct ServerIdentitySteps {
  // None when a server was still running after the stop (nothing started).
  std::function<asio::awaitable<std::optional<ServerIdentity>>(std::string alias, int port)>
      restartWith;
  std::function<asio::awaitable<void>(std::string alias)> storeAlias;
  std::function<asio::awaitable<void>(std::int64_t port)> storePort;
  // The whole network form in one save, in place of storePort.
  std::function<asio::awaitable<void>(NetworkSettings settings)> storeNetwork;
  std::function<void()> clearNearbyDevices;
  // Optional.
  std::function<asio::awaitable<void>()> restartMulticast;
  // Started, not awaited.
  std::function<void()> startLightScan;
};

// The registry's server controller, settings, nearby devices and scans; the scan runs on
// `loop`, the app loop.
ServerIdentitySteps registryServerIdentitySteps(ProviderContainer& container,
                                                asio::any_io_executor loop);

// Completes with the identity the server runs under, or none when nothing started.
asio::awaitable<std::optional<ServerIdentity>> applyServerIdentity(ServerIdentitySteps steps,
                                                                   std::string alias, int port);
// The same with the network settings: the server restarts on their port, and they are all
// stored with the port it really runs under.
asio::awaitable<std::optional<ServerIdentity>> applyServerIdentity(ServerIdentitySteps steps,
                                                                   std::string alias,
                                                                   NetworkSettings network);

// The rename of this device from the entered name (already trimmed by its dialog): nothing
// unless it is non-empty and differs from the stored name; the port stays the stored one.
// Answers whether a restart was made.
asio::awaitable<bool> renameThisDevice(ServerIdentitySteps steps, SettingsState settings,
                                       std::string entered);

}  // namespace qv::shell
