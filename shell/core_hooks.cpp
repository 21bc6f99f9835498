/*
 * Fills container entries that the rest of the core reads: discovery's executor and ports, extra
 * file API routes, the upload view and the server's lifecycle hooks. installCoreHooks goes through
 * them in order, and overrideIfUnread builds each object on the spot and installs it, or logs a
 * warning and leaves the entry alone. The adapter classes do no work of their own; they pass calls
 * on to services that live in the container. An entry that one builder reads can no longer be
 * replaced by a later step, so the order matters.
 */
#include "shell/core_hooks.hpp"

#include "client/history_store.hpp"
#include "client/incoming_transfers.hpp"
#include "client/pairing_service.hpp"
#include "discovery/discovery_environment.hpp"
#include "discovery/mdns_service.hpp"
#include "discovery/mdns_service_impl.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/nearby_devices_port.hpp"
#include "host/file_api_frame.hpp"
#include "host/file_change_handlers.hpp"
#include "host/server_hooks.hpp"
#include "host/upload_sessions.hpp"
#include "platform/logger/logger.hpp"

namespace qv {
namespace {

const log::Logger kInit("Init");

class CoreServerHooks : public ServerLifecycleHooks {
 public:
  // Keeps only a reference, so the container has to outlive this object; the executor is a copy.
  CoreServerHooks(ProviderContainer& container, asio::any_io_executor appLoop)
      : container_(container), appLoop_(std::move(appLoop)) {}

  void registerFileRoutes(http::Router& router) override {
    // Services are looked up at the call, not in the constructor, so building the hooks reads
    // nothing from the container.
    container_.read(fileApiHandlersProvider).registerFileRoutes(router, appLoop_);
  }
  asio::awaitable<void> advertise(int port) override {
    co_await container_.read(mdnsServiceProvider).advertise(port);
  }
  asio::awaitable<void> startBrowsing() override {
    co_await container_.read(mdnsServiceProvider).startBrowsing();
  }
  asio::awaitable<void> stopAdvertising() override {
    co_await container_.read(mdnsServiceProvider).stopAdvertising();
  }
  asio::awaitable<void> stopBrowsing() override {
    co_await container_.read(mdnsServiceProvider).stopBrowsing();
  }
  // Also empties the incoming-transfer view.
  asio::awaitable<void> cancelAllUploadSessions() override {
    co_await container_.read(uploadSessionsProvider).cancelAllUploadSessions();
  }

 private:
  ProviderContainer& container_;
  asio::any_io_executor appLoop_;
};

// A peer that stopped answering a reprobe leaves the nearby list.
class NearbyRemoval final : public NearbyDeviceRemoval {
 public:
  explicit NearbyRemoval(NearbyDevicesNotifier& nearby) : nearby_(nearby) {}
  void removeDeviceByIp(const std::string& ip) override { nearby_.removeDeviceByIp(ip); }

 private:
  NearbyDevicesNotifier& nearby_;
};

// Overrides `provider` with what `make` builds, unless it was read already or the
// builder fails; the entry's default then stays.
template <class T, class Make>
void overrideIfUnread(ProviderContainer& container, const Provider<T>& provider, Make make) {
  // Readers may already hold what the entry gave them, so a created entry is not swapped; the
  // warning shows that something read it too early.
  if (container.created(provider)) {
    kInit.warning(provider.name() + " was read before the core was wired");
    return;
  }
  try {
    // `make` runs now, not at the first read. Only failures derived from std::exception are
    // caught; anything else leaves installCoreHooks.
    container.override(provider, std::shared_ptr<T>(make()));
  } catch (const std::exception& e) {
    kInit.warning("Could not set up " + provider.name(), e.what());
  }
}

}  // namespace

void installCoreHooks(ProviderContainer& container, asio::any_io_executor appLoop) {
  // Changes made by peers land in the one history store.
  if (!container.created(historySinkProvider)) installHistoryStore(container);
  overrideIfUnread(container, fileApiExtensionsProvider, [] {
    return std::make_shared<FileApiExtensions>(
        FileApiExtensions{{&installFileChangeRoutes, &installUploadRoutes}});
  });
  // The host reports uploads to the one incoming-transfer view.
  overrideIfUnread(container, incomingTransfersPortProvider, [&] {
    // An aliasing pointer with an empty owner: it points at the container's view but never deletes
    // it, and is valid only as long as the container keeps that view.
    return std::shared_ptr<IncomingTransfersPort>(std::shared_ptr<void>(),
                                                  &container.read(incomingTransfersProvider));
  });
  overrideIfUnread(container, discoveryExecutorProvider,
                   [&] { return std::make_shared<DiscoveryExecutor>(DiscoveryExecutor{appLoop}); });
  overrideIfUnread(container, nearbyDevicesPortProvider,
                   [&] { return makeNearbyDevicesPort(container); });
  overrideIfUnread(container, nearbyDeviceRemovalProvider, [&] {
    // Reading nearbyDevicesProvider creates it, so whatever it depends on must be overridden above
    // this step.
    return std::make_shared<NearbyRemoval>(container.read(nearbyDevicesProvider));
  });
  overrideIfUnread(container, mdnsServiceProvider,
                   [&] { return makeRegistryMdnsService(container); });
  overrideIfUnread(container, serverLifecycleHooksProvider,
                   [&] { return std::make_shared<CoreServerHooks>(container, appLoop); });
}

}  // namespace qv
