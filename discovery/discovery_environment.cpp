/*
 * Connects discovery to the application's services through the provider container. The getters
 * read their provider anew on each call and return copies, so discovery sees current state and
 * holds no references into it. The two asynchronous methods finish when the service's own
 * operation does, and its exceptions reach the awaiting caller.
 */
#include "discovery/discovery_environment.hpp"

#include "discovery/mdns_service.hpp"
#include "discovery/network_state.hpp"
#include "host/server_controller.hpp"
#include "host/trusted_devices.hpp"
#include "records/network_log.hpp"
#include "records/security_context.hpp"
#include "records/settings_notifier.hpp"

namespace qv {
namespace {

class RegistryEnvironment : public DiscoveryEnvironment {
 public:
  explicit RegistryEnvironment(ProviderContainer& container) : container_(container) {}

  std::optional<RunningServer> runningServer() const override {
    const auto& state = container_.read(serverProvider).state();
    if (!state) return std::nullopt;
    return RunningServer{state->alias, state->port};
  }
  SettingsState settings() const override { return container_.read(settingsProvider).state(); }
  std::string ownFingerprint() const override {
    return container_.read(securityContextProvider).state().certificateHash;
  }
  void networkLog(std::string line) override { addNetworkLog(container_, std::move(line)); }
  // The strings are taken by value because the coroutine body starts only when awaited, by which
  // time the caller's own strings may be gone. This object must also still exist then.
  asio::awaitable<void> updateTrustedEndpoint(std::string fingerprint, std::string alias,
                                              std::string ip, std::int64_t port) override {
    UpdateTrustedEndpointAction action(std::move(fingerprint), std::move(alias), std::move(ip),
                                       port);
    auto pending = container_.read(trustedDevicesProvider).dispatch(std::move(action));
    co_await std::move(pending);
  }
  std::vector<FavoriteDevice> trustedDevices() const override {
    return container_.read(trustedDevicesProvider).state();
  }
  std::vector<std::string> legacyScanList() const override {
    return container_.read(networkStateProvider).legacyScanList();
  }
  asio::awaitable<void> startBrowsing() override {
    auto pending = container_.read(mdnsServiceProvider).startBrowsing();
    co_await std::move(pending);
  }

 private:
  // Not owned: the container must outlive this object, and the shared pointer from the factory
  // does not extend its life.
  ProviderContainer& container_;
};

}  // namespace

std::shared_ptr<DiscoveryEnvironment> makeRegistryEnvironment(ProviderContainer& container) {
  return std::make_shared<RegistryEnvironment>(container);
}

}  // namespace qv
