#include "host/host_services.hpp"

#include <algorithm>
#include <cctype>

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

std::string newPairingIdentifier(ProviderContainer& c) {
  std::string id = c.read(hostServicesProvider).generateId();
  std::erase(id, '-');
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return id;
}

const Provider<HostServices> hostServicesProvider{
    "hostServicesProvider",
    [](ProviderContainer& container) { return std::make_shared<RegistryHostServices>(container); }};

}  // namespace qv
