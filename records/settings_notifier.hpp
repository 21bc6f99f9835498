#pragma once
// The owner of SettingsState. Every setter saves the preference first and publishes a copy
// with that one field changed afterwards; a failed save fails the setter and leaves the
// state as it was.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/enums.hpp"
#include "records/persistence_service.hpp"
#include "records/settings_state.hpp"

namespace qv {

// Bit n set for each given type, n its index (android 1, ios 2, ... thisDevice 64).
std::int64_t deviceTypeMask(const std::vector<DeviceType>& types);

class SettingsNotifier : public StateNotifier<SettingsState> {
 public:
  explicit SettingsNotifier(std::shared_ptr<PersistenceService> persistence);

  // The state the getters give now.
  static SettingsState readState(const PersistenceService& persistence);

  PersistenceService& persistence() { return *persistence_; }

  boost::asio::awaitable<void> setAlias(std::string alias);
  boost::asio::awaitable<void> setPort(std::int64_t port);  // outside 1-65535: 41288
  boost::asio::awaitable<void> setMulticastScan(bool value);
  boost::asio::awaitable<void> setMdnsScan(bool value);
  boost::asio::awaitable<void> setMulticastGroup(std::string group);
  // Outside 1-65535 counts as none, which removes the key.
  boost::asio::awaitable<void> setMulticastPort(std::optional<std::int64_t> port);
  boost::asio::awaitable<void> setFullNetScan(bool value);
  boost::asio::awaitable<void> setScanIpRange(std::optional<std::string> range);
  // The seven network settings in one save and one published state; ports outside
  // 1-65535 as their setters take them.
  boost::asio::awaitable<void> setNetworkSettings(NetworkSettings settings);
  boost::asio::awaitable<void> setThemeMode(ThemeMode mode);
  boost::asio::awaitable<void> setPrimaryColor(std::optional<Color> color);
  boost::asio::awaitable<void> setLocale(std::optional<i18n::AppLocale> locale);
  boost::asio::awaitable<void> setAutostart(bool value);
  boost::asio::awaitable<void> setCloseToTray(bool value);
  boost::asio::awaitable<void> setHistoryDepth(std::int64_t depth);
  boost::asio::awaitable<void> setSaveHistory(bool value);
  boost::asio::awaitable<void> setBlockUnpaired(bool value);
  boost::asio::awaitable<void> setHideUnpaired(bool value);
  // Replaces the whole mask; duplicates do not matter.
  boost::asio::awaitable<void> setHiddenDeviceTypes(std::vector<DeviceType> types);
  boost::asio::awaitable<void> setGridView(bool value);
  boost::asio::awaitable<void> setOpenFilesWithSingleClick(bool value);
  boost::asio::awaitable<void> setConfirmFileBrowserClose(bool value);
  boost::asio::awaitable<void> setDefaultAllowWrite(bool value);
  boost::asio::awaitable<void> setUseTrashForDeletes(bool value);
  boost::asio::awaitable<void> setShowHiddenFiles(bool value);

  // For the shared-folder actions: publishes `roots` after their own save.
  void publishSharedRoots(std::vector<SharedRoot> roots);

 private:
  std::shared_ptr<PersistenceService> persistence_;
};

// Reads persistenceProvider when first read.
inline const Provider<SettingsNotifier> settingsProvider{
    "settingsProvider", [](ProviderContainer& container) {
      PersistenceService& persistence = container.read(persistenceProvider);
      // The container owns the service; the notifier shares it without owning it.
      return std::make_shared<SettingsNotifier>(
          std::shared_ptr<PersistenceService>(std::shared_ptr<void>(), &persistence));
    }};

}  // namespace qv
