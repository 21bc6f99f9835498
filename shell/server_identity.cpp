/*
 * Changes the name and port the server runs under and brings the rest of the program in line.
 * `registryServerIdentitySteps` binds the single actions to the registry, and `apply` runs them in
 * a fixed order: restart, store, forget the nearby devices, restart multicast, scan. Both
 * `applyServerIdentity` forms and `renameThisDevice` end up there. Storing waits for the restart,
 * so the settings follow what the server reports.
 */
#include "shell/server_identity.hpp"

#include "discovery/nearby_devices.hpp"
#include "discovery/scan_coordinator.hpp"
#include "host/server_controller.hpp"
#include "platform/async/spawn.hpp"
#include "records/settings_notifier.hpp"

namespace qv::shell {

ServerIdentitySteps registryServerIdentitySteps(ProviderContainer& container,
                                                asio::any_io_executor loop) {
  ServerIdentitySteps steps;
  // The steps hold the container by reference, so it must outlive them and any coroutine they
  // start.
  steps.restartWith = [&container](std::string alias,
                                   int port) -> asio::awaitable<std::optional<ServerIdentity>> {
    auto restart = container.read(serverProvider).restartWith(std::move(alias), port);
    const auto state = co_await std::move(restart);
    if (!state) co_return std::nullopt;
    co_return ServerIdentity{state->alias, static_cast<int>(state->port)};
  };
  steps.storeAlias = [&container](std::string alias) -> asio::awaitable<void> {
    co_await container.read(settingsProvider).setAlias(std::move(alias));
  };
  steps.storePort = [&container](std::int64_t port) -> asio::awaitable<void> {
    co_await container.read(settingsProvider).setPort(port);
  };
  steps.storeNetwork = [&container](NetworkSettings network) -> asio::awaitable<void> {
    co_await container.read(settingsProvider).setNetworkSettings(std::move(network));
  };
  steps.clearNearbyDevices = [&container, loop] {
    auto& nearby = container.read(nearbyDevicesProvider);
    // Taken before the clearing, which would leave nobody to greet. The greeting runs detached, so
    // the caller does not wait for it.
    auto known = nearby.listedDevices();
    nearby.clearDevices();
    spawnDetached(loop, "hello under a new name or port", nearby.greet(std::move(known)));
  };
  steps.restartMulticast = [&container]() -> asio::awaitable<void> {
    co_await container.read(nearbyDevicesProvider).restartMulticast();
  };
  steps.startLightScan = [&container, loop] {
    auto& scans = container.read(scanCoordinatorProvider);
    spawnDetached(loop, "scan after a new name or port",
                  scans.smartScan(/*light=*/true, /*force=*/false));
  };
  return steps;
}

namespace {

asio::awaitable<std::optional<ServerIdentity>> apply(ServerIdentitySteps steps, std::string alias,
                                                     int port,
                                                     std::optional<NetworkSettings> network) {
  // `steps` is a by-value parameter so that its lambdas stay alive in this coroutine's frame:
  // those that are coroutines still read their captures after suspending.
  const auto running = co_await steps.restartWith(std::move(alias), port);
  // Without a running server nothing is stored, so the settings keep the old name and port.
  if (!running) co_return std::nullopt;
  co_await steps.storeAlias(running->alias);
  if (network) {
    // The reported port replaces the requested one: if 5000 was asked for and the server reports
    // 5001, then 5001 is stored.
    network->port = running->port;
    co_await steps.storeNetwork(std::move(*network));
  } else {
    co_await steps.storePort(running->port);
  }
  steps.clearNearbyDevices();
  // This step may be left empty; the others are called without a check and must be set on the path
  // taken.
  if (steps.restartMulticast) co_await steps.restartMulticast();
  steps.startLightScan();
  co_return running;
}

}  // namespace

asio::awaitable<std::optional<ServerIdentity>> applyServerIdentity(ServerIdentitySteps steps,
                                                                   std::string alias, int port) {
  co_return co_await apply(std::move(steps), std::move(alias), port, std::nullopt);
}

asio::awaitable<std::optional<ServerIdentity>> applyServerIdentity(ServerIdentitySteps steps,
                                                                   std::string alias,
                                                                   NetworkSettings network) {
  // Read before the call, since `network` is moved in the same argument list and the order of
  // evaluation there is not fixed.
  const int port = static_cast<int>(network.port);
  co_return co_await apply(std::move(steps), std::move(alias), port, std::move(network));
}

asio::awaitable<bool> renameThisDevice(ServerIdentitySteps steps, SettingsState settings,
                                       std::string entered) {
  // False means nothing was tried: an empty or unchanged name must not cost a server restart.
  if (entered.empty() || entered == settings.deviceName) co_return false;
  co_await applyServerIdentity(std::move(steps), std::move(entered),
                               static_cast<int>(settings.port));
  co_return true;
}

}  // namespace qv::shell
