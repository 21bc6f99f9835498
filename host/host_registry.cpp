// The registry entries of the host that are built over the rest of the core: the host's
// services over settings, identity, network log and preferences, and the trusted devices
// over the preference service.

#include "host/host_services.hpp"
#include "host/trusted_devices.hpp"
#include "records/native_services.hpp"
#include "records/network_log.hpp"
#include "records/persistence_service.hpp"
#include "records/security_context.hpp"
#include "records/settings_notifier.hpp"

namespace qv {

namespace {

class RegistryHostServices final : public HostServices {
 public:
  explicit RegistryHostServices(ProviderContainer& container) : container_(container) {}

  HostSettings settings() override {
    const SettingsState& s = container_.read(settingsProvider).state();
    return HostSettings{s.deviceName, static_cast<int>(s.port), s.mdnsScan, s.blockUnpaired,
                        s.defaultAllowWrite};
  }
  HostIdentity identity() override {
    const StoredSecurityContext& s = container_.read(securityContextProvider).state();
    return HostIdentity{s.certificate, s.privateKey, s.certificateHash};
  }
  void addNetworkLog(std::string line) override { qv::addNetworkLog(container_, std::move(line)); }
  boost::asio::awaitable<std::string> singleInstanceToken() override {
    co_return co_await container_.read(persistenceProvider).singleInstanceToken();
  }
  std::string generateId() override { return qv::generateId(); }

 private:
  ProviderContainer& container_;
};

}  // namespace

const Provider<HostServices> hostServicesProvider{
    "hostServicesProvider",
    [](ProviderContainer& container) { return std::make_shared<RegistryHostServices>(container); }};

const Provider<TrustedDevicesNotifier> trustedDevicesProvider{
    "trustedDevicesProvider", [](ProviderContainer& container) {
      // The registry outlives its entries, and entries are torn down newest first.
      PersistenceService* persistence = &container.read(persistenceProvider);
      TrustedDevicesStorage storage{
          [persistence] { return persistence->getStringList(kTrustedDevicesKey); },
          [persistence](std::vector<std::string> texts) -> asio::awaitable<void> {
            std::string key(kTrustedDevicesKey);
            co_await persistence->setStringList(std::move(key), std::move(texts));
          }};
      return std::make_shared<TrustedDevicesNotifier>(std::move(storage));
    }};

}  // namespace qv
