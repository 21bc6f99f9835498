/*
 * Checks which registry entries fail until start-up overrides them, when an entry is made, and
 * what the platform and this-device entries derive from others. The tests build their own
 * ProviderContainer and put an override in place before the entry that needs it is first read. The
 * this-device test sets the state of its sources and reads the derived state straight after, with
 * no event loop running, so it relies on changes being passed on synchronously.
 */
#include "shell/registry.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "discovery/discovery_environment.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/network_state.hpp"
#include "records/persistence_service.hpp"
#include "shell/discovery_port.hpp"
#include "shell/tests/support/fake_discovery.hpp"
#include "shell/this_device.hpp"

namespace qv {
namespace {

// Turns a failed read into its message so that tests can compare the exact text. A read that
// succeeds gives "(no failure)", which equals none of the expected messages; an exception not
// derived from std::exception passes through and fails the test.
std::string readFailure(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(ShellRegistry, EntriesWithoutTheirStartUpOverride) {
  ProviderContainer container;
  EXPECT_EQ(readFailure([&] { container.read(persistenceProvider); }),
            "persistenceProvider not initialized");
  EXPECT_EQ(readFailure([&] { container.read(deviceRawInfoProvider); }),
            "deviceRawInfoProvider not initialized");
  EXPECT_EQ(readFailure([&] { container.read(paletteProvider); }), "not initialized");
  // The platform entry has a way to make itself, but it reads the raw device info, so the message
  // names that entry instead.
  EXPECT_EQ(readFailure([&] { container.read(platformInfoProvider); }),
            "deviceRawInfoProvider not initialized");
  EXPECT_TRUE(container.read(argsProvider).empty());
  EXPECT_EQ(container.read(homeTabProvider).state(), HomeTab::browse);
}

TEST(ShellRegistry, EntriesAreMadeOnFirstReadAndOnce) {
  boost::asio::io_context io;
  ProviderContainer container;
  // Has to come before the first read, because reading is what makes the entry.
  EXPECT_FALSE(container.created(homeTabProvider));
  auto& tab = container.read(homeTabProvider);
  EXPECT_TRUE(container.created(homeTabProvider));
  EXPECT_EQ(&tab, &container.read(homeTabProvider));

  // The discovery port reaches discovery's own entries only when it is used, so the core's
  // hooks (the executor, multicast DNS) are in place before any of them is made.
  auto& discovery = container.read(shell::discoveryPortProvider);
  EXPECT_FALSE(container.created(networkStateProvider));
  EXPECT_FALSE(container.created(nearbyDevicesProvider));
  container.override(discoveryExecutorProvider,
                     std::make_shared<DiscoveryExecutor>(DiscoveryExecutor{io.get_executor()}));
  // Compares addresses: the port must hand out the container's own notifier, not a second one with
  // equal state. The cast brings both sides to the same base type.
  EXPECT_EQ(&discovery.networkState(),
            static_cast<StateNotifier<NetworkState>*>(&container.read(networkStateProvider)));
  EXPECT_EQ(&discovery, &container.read(shell::discoveryPortProvider));
}

TEST(ShellRegistry, PlatformInfoIsWindowsWithTheRawName) {
  ProviderContainer container;
  container.override(deviceRawInfoProvider,
                     std::make_shared<PlatformInfo>(PlatformInfo{DeviceType::linux, "Debian"}));
  auto& view = container.read(platformInfoProvider);
  // The raw type `linux` is replaced by `windows`, while the raw name "Debian" is kept.
  EXPECT_EQ(view.state(), (PlatformInfo{DeviceType::windows, "Debian"}));
  EXPECT_EQ(&view, &container.read(platformInfoProvider));
}

// A host whose server state the test sets directly through the public notifier; starting it
// completes at once and leaves that state alone.
class StubHost : public shell::HostPort {
 public:
  StateNotifier<std::optional<shell::RunningServer>>& serverState() override { return server; }
  boost::asio::awaitable<void> startFromSettings() override { co_return; }
  StateNotifier<std::optional<shell::RunningServer>> server;
};

TEST(ThisDevice, FollowsServerNetworkAndIdentityWithPlaceholdersWhileAbsent) {
  ProviderContainer container;
  container.override(securityContextProvider, std::make_shared<SecurityContextNotifier>(
                                                  StoredSecurityContext{"key", "cert", "ab12"}));
  container.override(deviceRawInfoProvider,
                     std::make_shared<PlatformInfo>(PlatformInfo{DeviceType::windows, "Windows"}));
  // Kept under its own type so the test can reach `server`; the override gets it as the port type.
  auto host = std::make_shared<StubHost>();
  container.override(shell::hostPortProvider, std::shared_ptr<shell::HostPort>(host));
  auto discovery = std::make_shared<shell::testing::FakeDiscovery>();
  container.override(shell::discoveryPortProvider,
                     std::shared_ptr<shell::DiscoveryPort>(discovery));

  auto& device = container.read(thisDeviceProvider);
  // With no server and no address, alias and ip read "-" and the port -1, while the fingerprint
  // and device name already come from the overrides.
  EXPECT_EQ(device.state(), (ThisDevice{"-", -1, "ab12", "-", "Windows", DeviceType::windows}));

  int changes = 0;
  auto watch = device.watch([&](const ThisDevice&) { ++changes; });
  host->server.setState(shell::RunningServer{"Desk", 41290});
  EXPECT_EQ(device.state().port, 41290);
  EXPECT_EQ(device.state().alias, "Desk");
  // Of several addresses the first one is shown.
  discovery->networkState().setState({{"192.168.1.20", "10.0.0.1"}, true});
  EXPECT_EQ(device.state().ip, "192.168.1.20");
  host->server.setState(std::nullopt);
  EXPECT_EQ(device.state().port, -1);
  EXPECT_EQ(device.state().alias, "-");
  // A replaced identity shows its own fingerprint at once.
  container.read(securityContextProvider).setState(StoredSecurityContext{"key2", "cert2", "cd34"});
  EXPECT_EQ(device.state().fingerprint, "cd34");
  // One notification for each of the four setState calls, even where one changes both port and
  // alias; subscribing itself reports nothing.
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace qv
