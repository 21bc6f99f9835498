#pragma once
// The only way into the per-user preference store: one getter (with its default and read
// rule) and one writer per setting, typed access by key for the keys other subsystems own,
// and the stored device identity. Created once by initPersistence at start-up.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/credentials/credential_store.hpp"
#include "platform/prefs/preference_store.hpp"
#include "platform/state/provider_container.hpp"
#include "records/settings_state.hpp"
#include "records/shared_root.hpp"
#include "records/stored_security_context.hpp"

namespace qv {

namespace prefkeys {
inline constexpr const char* kAlias = "alias";
inline constexpr const char* kPort = "port";
inline constexpr const char* kMulticastScan = "multicast_scan";
inline constexpr const char* kMdnsScan = "mdns_scan";
inline constexpr const char* kMulticastGroup = "multicast_group";
inline constexpr const char* kMulticastPort = "multicast_port";
inline constexpr const char* kFullNetScan = "full_net_scan";
inline constexpr const char* kScanIpRange = "scan_ip_range";
inline constexpr const char* kThemeMode = "theme_mode";
inline constexpr const char* kPrimaryColor = "primary_color";
inline constexpr const char* kLocale = "locale";
inline constexpr const char* kAutostart = "autostart";
inline constexpr const char* kCloseToTray = "close_to_tray";
inline constexpr const char* kHistoryDepth = "history_depth";
inline constexpr const char* kSaveHistory = "save_history";
inline constexpr const char* kBlockUnpaired = "block_unpaired";
inline constexpr const char* kHideUnpaired = "hide_unpaired";
inline constexpr const char* kHideDeviceTypes = "hide_device_types";
inline constexpr const char* kGridView = "grid_view";
inline constexpr const char* kOpenFilesWithSingleClick = "open_files_with_single_click";
inline constexpr const char* kConfirmFileBrowserClose = "confirm_file_browser_close";
inline constexpr const char* kDefaultAllowWrite = "default_allow_write";
inline constexpr const char* kUseTrashForDeletes = "use_trash_for_deletes";
inline constexpr const char* kShowHiddenFiles = "show_hidden_files";
inline constexpr const char* kSharedRoots = "shared_roots_v1";
inline constexpr const char* kVersion = "version";
inline constexpr const char* kWelcomeCompleted = "welcome_completed";
inline constexpr const char* kCert = "cert";
inline constexpr const char* kFingerprint = "fingerprint";
inline constexpr const char* kLegacyKey = "key";  // read once, then moved to the credential store
inline constexpr const char* kSingleInstanceToken = "single_instance_token";
}  // namespace prefkeys

inline constexpr std::int64_t kSettingsVersion = 1;
inline constexpr std::int64_t kMinPort = 1;
inline constexpr std::int64_t kMaxPort = 65535;

// The first language whose tag (i18n::languageTag: "en", "zh-Hans", ...) equals `tag`
// exactly; none otherwise.
std::optional<i18n::AppLocale> localeFromLanguageTag(std::string_view tag);

// The network settings as one dialog saves them.
struct NetworkSettings {
  std::int64_t port = kDefaultPort;
  std::string multicastGroup = kDefaultMulticastGroup;
  std::optional<std::int64_t> multicastPort;
  bool multicastScan = true;
  bool mdnsScan = true;
  bool fullNetScan = true;
  std::optional<std::string> scanIpRange;
  bool operator==(const NetworkSettings&) const = default;
};

class PersistenceService {
 public:
  // `protectedKey` is the private key body as read from the credential store at start-up
  // (the store's calls block, and readSecurityContext must not).
  PersistenceService(std::shared_ptr<PreferenceStore> store,
                     std::shared_ptr<CredentialStore> credentials,
                     std::optional<std::string> protectedKey = std::nullopt);

  PreferenceStore& store() { return *store_; }
  const std::shared_ptr<CredentialStore>& credentials() const { return credentials_; }

  // Typed access by key: absent when missing; PreferenceTypeError for another type.
  std::optional<std::string> getString(std::string_view key) const {
    return store_->getString(key);
  }
  std::optional<std::vector<std::string>> getStringList(std::string_view key) const {
    return store_->getStringList(key);
  }
  std::optional<bool> getBool(std::string_view key) const { return store_->getBool(key); }
  std::optional<std::int64_t> getInt(std::string_view key) const { return store_->getInt(key); }
  std::optional<double> getDouble(std::string_view key) const { return store_->getDouble(key); }
  bool containsKey(std::string_view key) const { return store_->containsKey(key); }
  boost::asio::awaitable<void> setString(std::string key, std::string value) {
    return store_->setString(std::move(key), std::move(value));
  }
  boost::asio::awaitable<void> setStringList(std::string key, std::vector<std::string> value) {
    return store_->setStringList(std::move(key), std::move(value));
  }
  boost::asio::awaitable<void> setBool(std::string key, bool value) {
    return store_->setBool(std::move(key), value);
  }
  boost::asio::awaitable<void> setInt(std::string key, std::int64_t value) {
    return store_->setInt(std::move(key), value);
  }
  boost::asio::awaitable<void> remove(std::string key) { return store_->remove(std::move(key)); }

  // Settings, by their read rules.
  std::string getAlias() const;
  std::int64_t getPort() const;  // 1-65535 as stored, else 41288
  bool getMulticastScan() const;
  bool getMdnsScan() const;
  std::string getMulticastGroup() const;
  std::optional<std::int64_t> getMulticastPort() const;  // 1-65535 as stored, else none
  bool getFullNetScan() const;
  std::optional<std::string> getScanIpRange() const;
  ThemeMode getThemeMode() const;  // an unknown name gives system
  std::optional<Color> getPrimaryColor() const;
  std::optional<i18n::AppLocale> getLocale() const;  // an unknown tag gives none
  bool getAutostart() const;
  bool getCloseToTray() const;
  std::int64_t getHistoryDepth() const;
  bool getSaveHistory() const;
  bool getBlockUnpaired() const;
  bool getHideUnpaired() const;
  std::int64_t getHideDeviceTypes() const;
  // Items that do not decode are skipped.
  std::vector<SharedRoot> getSharedRoots() const;
  bool getGridView() const;
  bool getOpenFilesWithSingleClick() const;
  bool getConfirmFileBrowserClose() const;
  bool getDefaultAllowWrite() const;
  bool getUseTrashForDeletes() const;
  bool getShowHiddenFiles() const;

  // Writers; they check no ranges (SettingsNotifier does).
  // All seven keys in one save: stored together or not at all.
  boost::asio::awaitable<void> setNetworkSettings(NetworkSettings value);
  // Removes every key of the store in one save and seals it: later writes (the whole-list
  // writes of a program still running) store nothing.
  boost::asio::awaitable<void> clearAllPreferences();
  boost::asio::awaitable<void> setAlias(std::string value);
  boost::asio::awaitable<void> setPort(std::int64_t value);
  boost::asio::awaitable<void> setMulticastScan(bool value);
  boost::asio::awaitable<void> setMdnsScan(bool value);
  boost::asio::awaitable<void> setMulticastGroup(std::string value);
  boost::asio::awaitable<void> setMulticastPort(std::optional<std::int64_t> value);
  boost::asio::awaitable<void> setFullNetScan(bool value);
  boost::asio::awaitable<void> setScanIpRange(std::optional<std::string> value);
  boost::asio::awaitable<void> setThemeMode(ThemeMode value);
  boost::asio::awaitable<void> setPrimaryColor(std::optional<Color> value);
  // Switches the language first (none: follow the device), then stores or removes it.
  boost::asio::awaitable<void> setLocale(std::optional<i18n::AppLocale> value);
  boost::asio::awaitable<void> setAutostart(bool value);
  boost::asio::awaitable<void> setCloseToTray(bool value);
  boost::asio::awaitable<void> setHistoryDepth(std::int64_t value);
  boost::asio::awaitable<void> setSaveHistory(bool value);
  boost::asio::awaitable<void> setBlockUnpaired(bool value);
  boost::asio::awaitable<void> setHideUnpaired(bool value);
  boost::asio::awaitable<void> setHideDeviceTypes(std::int64_t value);
  boost::asio::awaitable<void> setGridView(bool value);
  boost::asio::awaitable<void> setOpenFilesWithSingleClick(bool value);
  boost::asio::awaitable<void> setConfirmFileBrowserClose(bool value);
  boost::asio::awaitable<void> setDefaultAllowWrite(bool value);
  boost::asio::awaitable<void> setUseTrashForDeletes(bool value);
  boost::asio::awaitable<void> setShowHiddenFiles(bool value);

  bool getWelcomeCompleted() const;  // absent counts as not completed
  boost::asio::awaitable<void> setWelcomeCompleted();

  // The identity as stored; std::runtime_error when a part is missing.
  StoredSecurityContext readSecurityContext() const;

  // The per-user secret of the single-instance request; made and stored on first use.
  boost::asio::awaitable<std::string> singleInstanceToken();

 private:
  std::shared_ptr<PreferenceStore> store_;
  std::shared_ptr<CredentialStore> credentials_;
  std::optional<std::string> protectedKey_;
};

// What initPersistence works with; each empty member takes the platform's own.
struct PersistencePlatform {
  // Blocking. Default: the file store in the application-support folder; an unparsable
  // file is moved aside and a fresh store opened.
  std::function<std::shared_ptr<PreferenceStore>()> openStore;
  std::shared_ptr<CredentialStore> credentials;
  std::function<StoredSecurityContext()> createIdentity;  // blocking
  std::function<std::string()> deviceName;                // blocking
};

// Opens the store, applies the saved language, writes the first-run values, makes the
// device identity when a part of it is missing and names the device when it has no name.
// Its failures end start-up.
boost::asio::awaitable<std::shared_ptr<PersistenceService>> initPersistence(
    PersistencePlatform platform = {});

// Blocking. The default store: an unparsable file is renamed aside (never deleted).
std::shared_ptr<PreferenceStore> openPreferenceStore(const std::filesystem::path& file);

inline const Provider<PersistenceService> persistenceProvider{
    "persistenceProvider",
    Provider<PersistenceService>::mustOverride("persistenceProvider not initialized")};

}  // namespace qv
