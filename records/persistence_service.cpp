/*
 * Reads and writes the application's settings and device identity, and prepares both at start-up.
 * initPersistence opens the store, picks the language, marks a first run, makes sure there is a
 * usable identity and an alias, and only then builds the service. From there the getters turn
 * absent or unusable settings into defaults, and the setters hand values to the store without
 * checking them. The private key is held in the credential store and in the service's memory; the
 * certificate and its fingerprint are in the preference store.
 */
#include "records/persistence_service.hpp"

#include "platform/async/app_loop.hpp"
#include "platform/logger/logger.hpp"
#include "platform/prefs/app_folders.hpp"
#include "records/device_identity.hpp"
#include "records/device_name.hpp"
#include "records/native_services.hpp"

// g++ 12 reports a false mismatch between asio's coroutine frame allocation and release
// once the long start-up coroutine below is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qv {
namespace {

namespace asio = boost::asio;
using namespace prefkeys;

// Keeps the low 32 bits of a stored 64-bit colour.
constexpr std::uint32_t kArgbMask = 0xFFFFFFFF;

const log::Logger& logger() {
  static const log::Logger instance("Persistence");
  return instance;
}

// A setting stored with another type (text under "port", say) reads as absent, so as its
// default, with a warning; the stored value is left as it is until the setting is written.
template <class Read>
auto readSetting(std::string_view key, Read read) -> decltype(read()) {
  // `read` has to return an optional, since its type is also what the nullopt below converts to.
  // Only the type error is caught; other exceptions pass through.
  try {
    return read();
  } catch (const PreferenceTypeError& error) {
    logger().warning("the preference \"" + std::string(key) +
                         "\" holds a value of another type; its default is used",
                     error.what());
    return std::nullopt;
  }
}

// These four wrappers are for settings that have a default or may be absent. The identity and the
// instance token are read from the store directly, so a wrong type there reaches the caller as
// PreferenceTypeError.
std::optional<std::string> settingString(const PreferenceStore& store, std::string_view key) {
  return readSetting(key, [&] { return store.getString(key); });
}
std::optional<std::vector<std::string>> settingStringList(const PreferenceStore& store,
                                                          std::string_view key) {
  return readSetting(key, [&] { return store.getStringList(key); });
}
std::optional<bool> settingBool(const PreferenceStore& store, std::string_view key) {
  return readSetting(key, [&] { return store.getBool(key); });
}
std::optional<std::int64_t> settingInt(const PreferenceStore& store, std::string_view key) {
  return readSetting(key, [&] { return store.getInt(key); });
}

// Both ends belong to the range.
bool inPortRange(std::int64_t port) {
  return port >= kMinPort && port <= kMaxPort;
}

// A stored fingerprint that is not the certificate's makes the identity unusable: peers
// would pin one value while the TLS layer presents another.
bool fingerprintMatches(const std::string& certificate, const std::string& fingerprint) {
  try {
    return certificateFingerprint(certificate) == fingerprint;
  } catch (const DeviceIdentityError&) {
    // A certificate whose fingerprint cannot be computed counts as a mismatch, so initPersistence
    // creates a new identity instead of failing.
    return false;
  }
}

// Fills only the members left empty, so a caller can replace one service and keep the defaults for
// the others.
void fillDefaults(PersistencePlatform& platform) {
  if (!platform.openStore) {
    // The folder is looked up when the lambda runs, which initPersistence does on the pool.
    platform.openStore = [] {
      return openPreferenceStore(applicationSupportFolder() / FilePreferenceStore::kFileName);
    };
  }
  // Unlike the three functions, the credential store is created right here, on the caller's
  // thread.
  if (!platform.credentials) platform.credentials = createPlatformCredentialStore();
  if (!platform.createIdentity) platform.createIdentity = [] { return createDeviceIdentity(); };
  if (!platform.deviceName) platform.deviceName = [] { return getDeviceName(); };
}

}  // namespace

// Compares the whole tag exactly; a different letter case finds nothing.
std::optional<i18n::AppLocale> localeFromLanguageTag(std::string_view tag) {
  for (i18n::AppLocale locale : i18n::kAllLocales) {
    if (i18n::languageTag(locale) == tag) return locale;
  }
  return std::nullopt;
}

std::shared_ptr<PreferenceStore> openPreferenceStore(const std::filesystem::path& file) {
  try {
    // Only a format error leads to the move below. Any other failure to open reaches the caller
    // with the file still in its place.
    return FilePreferenceStore::open(file);
  } catch (const PreferenceFormatError& error) {
    // Kept for the user to recover from; the pairings and the identity are in there.
    const std::filesystem::path aside = movePreferenceFileAside(file);
    logger().warning("the preference file could not be read and was moved to " + aside.string(),
                     error.what());
  }
  // The one retry, after the unreadable file has been moved away; a failure here reaches the
  // caller.
  return FilePreferenceStore::open(file);
}

// The key arrives already loaded, so readSecurityContext needs no access to the credential store.
// Without one, it falls back to the key in the preference store.
PersistenceService::PersistenceService(std::shared_ptr<PreferenceStore> store,
                                       std::shared_ptr<CredentialStore> credentials,
                                       std::optional<std::string> protectedKey)
    : store_(std::move(store)),
      credentials_(std::move(credentials)),
      protectedKey_(std::move(protectedKey)) {}

std::string PersistenceService::getAlias() const {
  // Only an absent name or one of another type gives the default; a stored empty text is returned
  // as it is.
  return settingString(*store_, kAlias).value_or(kDefaultDeviceAlias);
}
std::int64_t PersistenceService::getPort() const {
  const auto port = settingInt(*store_, kPort);
  // The range is checked on reading because setPort stores any number. An out-of-range value stays
  // in the store and reads as the default.
  return port && inPortRange(*port) ? *port : kDefaultPort;
}
bool PersistenceService::getMulticastScan() const {
  return settingBool(*store_, kMulticastScan).value_or(true);
}
bool PersistenceService::getMdnsScan() const {
  return settingBool(*store_, kMdnsScan).value_or(true);
}
std::string PersistenceService::getMulticastGroup() const {
  return settingString(*store_, kMulticastGroup).value_or(kDefaultMulticastGroup);
}
std::optional<std::int64_t> PersistenceService::getMulticastPort() const {
  const auto port = settingInt(*store_, kMulticastPort);
  // An out-of-range port reads like an absent one, so the caller sees none in both cases.
  if (port && inPortRange(*port)) return port;
  return std::nullopt;
}
bool PersistenceService::getFullNetScan() const {
  return settingBool(*store_, kFullNetScan).value_or(true);
}
std::optional<std::string> PersistenceService::getScanIpRange() const {
  return settingString(*store_, kScanIpRange);
}
ThemeMode PersistenceService::getThemeMode() const {
  const auto name = settingString(*store_, kThemeMode);
  if (!name) return ThemeMode::system;
  // A name that matches no theme mode falls back to the system's, just as an absent one does.
  return themeModeFromName(*name).value_or(ThemeMode::system);
}
std::optional<Color> PersistenceService::getPrimaryColor() const {
  const auto value = settingInt(*store_, kPrimaryColor);
  if (!value) return std::nullopt;
  // Going through the unsigned type makes the mask work for negative values too: 4278190335 and
  // -16776961 both give 0xFF0000FF.
  return Color{static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value) & kArgbMask)};
}
std::optional<i18n::AppLocale> PersistenceService::getLocale() const {
  const auto tag = settingString(*store_, kLocale);
  if (!tag) return std::nullopt;
  // A tag that matches no supported language reads as none, the same as no saved choice.
  return localeFromLanguageTag(*tag);
}
bool PersistenceService::getAutostart() const {
  return settingBool(*store_, kAutostart).value_or(true);
}
bool PersistenceService::getCloseToTray() const {
  return settingBool(*store_, kCloseToTray).value_or(true);
}
std::int64_t PersistenceService::getHistoryDepth() const {
  // Returned as stored, with no range check here or in setHistoryDepth.
  return settingInt(*store_, kHistoryDepth).value_or(kDefaultHistoryDepth);
}
bool PersistenceService::getSaveHistory() const {
  return settingBool(*store_, kSaveHistory).value_or(true);
}
bool PersistenceService::getBlockUnpaired() const {
  return settingBool(*store_, kBlockUnpaired).value_or(false);
}
bool PersistenceService::getHideUnpaired() const {
  return settingBool(*store_, kHideUnpaired).value_or(false);
}
std::int64_t PersistenceService::getHideDeviceTypes() const {
  return settingInt(*store_, kHideDeviceTypes).value_or(0);
}
// Each item of the stored list is one folder as JSON. The readable ones keep their stored order.
std::vector<SharedRoot> PersistenceService::getSharedRoots() const {
  std::vector<SharedRoot> roots;
  for (const std::string& item :
       settingStringList(*store_, kSharedRoots).value_or(std::vector<std::string>{})) {
    // The try is inside the loop, so one damaged item costs only itself and not the whole list.
    try {
      roots.push_back(fromJson<SharedRoot>(item));
    } catch (const RecordCodecError& error) {
      logger().warning("skipped a shared folder that could not be read", error.what());
    }
  }
  return roots;
}
bool PersistenceService::getGridView() const {
  return settingBool(*store_, kGridView).value_or(false);
}
bool PersistenceService::getOpenFilesWithSingleClick() const {
  return settingBool(*store_, kOpenFilesWithSingleClick).value_or(true);
}
bool PersistenceService::getConfirmFileBrowserClose() const {
  return settingBool(*store_, kConfirmFileBrowserClose).value_or(true);
}
bool PersistenceService::getDefaultAllowWrite() const {
  return settingBool(*store_, kDefaultAllowWrite).value_or(true);
}
bool PersistenceService::getUseTrashForDeletes() const {
  return settingBool(*store_, kUseTrashForDeletes).value_or(true);
}
bool PersistenceService::getShowHiddenFiles() const {
  return settingBool(*store_, kShowHiddenFiles).value_or(false);
}

// Like most setters below, this is no coroutine: it returns the store's own awaitable, which has
// to be awaited for the write to finish and for its errors to be seen.
asio::awaitable<void> PersistenceService::setAlias(std::string value) {
  return store_->setString(kAlias, std::move(value));
}
// Collects the seven network settings and passes them to the store in a single writeAll instead of
// seven separate writes. Nothing is checked here; the port getters do that on reading.
asio::awaitable<void> PersistenceService::setNetworkSettings(NetworkSettings value) {
  std::vector<PreferenceStore::Change> changes;
  changes.emplace_back(kPort, PreferenceValue{value.port});
  changes.emplace_back(kMulticastGroup, PreferenceValue{std::move(value.multicastGroup)});
  // No port goes in as a change without a value, the counterpart of the remove in
  // setMulticastPort. The scan range below works the same way.
  changes.emplace_back(kMulticastPort, value.multicastPort
                                           ? std::optional<PreferenceValue>(*value.multicastPort)
                                           : std::nullopt);
  changes.emplace_back(kMulticastScan, PreferenceValue{value.multicastScan});
  changes.emplace_back(kMdnsScan, PreferenceValue{value.mdnsScan});
  changes.emplace_back(kFullNetScan, PreferenceValue{value.fullNetScan});
  changes.emplace_back(kScanIpRange, value.scanIpRange ? std::optional<PreferenceValue>(
                                                             std::move(*value.scanIpRange))
                                                       : std::nullopt);
  co_await store_->writeAll(std::move(changes));
}

// Sealing waits until the clear has finished; if the clear throws, the store is not sealed.
asio::awaitable<void> PersistenceService::clearAllPreferences() {
  co_await store_->clear();
  store_->seal();
}

asio::awaitable<void> PersistenceService::setPort(std::int64_t value) {
  return store_->setInt(kPort, value);
}
asio::awaitable<void> PersistenceService::setMulticastScan(bool value) {
  return store_->setBool(kMulticastScan, value);
}
asio::awaitable<void> PersistenceService::setMdnsScan(bool value) {
  return store_->setBool(kMdnsScan, value);
}
asio::awaitable<void> PersistenceService::setMulticastGroup(std::string value) {
  return store_->setString(kMulticastGroup, std::move(value));
}
asio::awaitable<void> PersistenceService::setMulticastPort(std::optional<std::int64_t> value) {
  // None is stored as the absence of the key, which getMulticastPort reads back as none.
  if (!value) return store_->remove(kMulticastPort);
  return store_->setInt(kMulticastPort, *value);
}
asio::awaitable<void> PersistenceService::setFullNetScan(bool value) {
  return store_->setBool(kFullNetScan, value);
}
asio::awaitable<void> PersistenceService::setScanIpRange(std::optional<std::string> value) {
  if (!value) return store_->remove(kScanIpRange);
  return store_->setString(kScanIpRange, std::move(*value));
}
asio::awaitable<void> PersistenceService::setThemeMode(ThemeMode value) {
  // Stored by name, the form that getThemeMode looks up again, so the saved choice does not depend
  // on the enum's numbering.
  return store_->setString(kThemeMode, std::string(themeModeName(value)));
}
asio::awaitable<void> PersistenceService::setPrimaryColor(std::optional<Color> value) {
  if (!value) return store_->remove(kPrimaryColor);
  // Widening the unsigned value keeps it positive: 0xFF0000FF is stored as 4278190335.
  return store_->setInt(kPrimaryColor, static_cast<std::int64_t>(value->argb));
}
// The language switches during the call itself, before the returned awaitable is awaited, and
// stays switched if the write then fails. None removes the saved tag and follows the device's
// language again.
asio::awaitable<void> PersistenceService::setLocale(std::optional<i18n::AppLocale> value) {
  if (!value) {
    i18n::followDeviceLocale();
    return store_->remove(kLocale);
  }
  i18n::applyLocale(*value);
  return store_->setString(kLocale, std::string(i18n::languageTag(*value)));
}
asio::awaitable<void> PersistenceService::setAutostart(bool value) {
  return store_->setBool(kAutostart, value);
}
asio::awaitable<void> PersistenceService::setCloseToTray(bool value) {
  return store_->setBool(kCloseToTray, value);
}
asio::awaitable<void> PersistenceService::setHistoryDepth(std::int64_t value) {
  return store_->setInt(kHistoryDepth, value);
}
asio::awaitable<void> PersistenceService::setSaveHistory(bool value) {
  return store_->setBool(kSaveHistory, value);
}
asio::awaitable<void> PersistenceService::setBlockUnpaired(bool value) {
  return store_->setBool(kBlockUnpaired, value);
}
asio::awaitable<void> PersistenceService::setHideUnpaired(bool value) {
  return store_->setBool(kHideUnpaired, value);
}
asio::awaitable<void> PersistenceService::setHideDeviceTypes(std::int64_t value) {
  return store_->setInt(kHideDeviceTypes, value);
}
asio::awaitable<void> PersistenceService::setGridView(bool value) {
  return store_->setBool(kGridView, value);
}
asio::awaitable<void> PersistenceService::setOpenFilesWithSingleClick(bool value) {
  return store_->setBool(kOpenFilesWithSingleClick, value);
}
asio::awaitable<void> PersistenceService::setConfirmFileBrowserClose(bool value) {
  return store_->setBool(kConfirmFileBrowserClose, value);
}
asio::awaitable<void> PersistenceService::setDefaultAllowWrite(bool value) {
  return store_->setBool(kDefaultAllowWrite, value);
}
asio::awaitable<void> PersistenceService::setUseTrashForDeletes(bool value) {
  return store_->setBool(kUseTrashForDeletes, value);
}
asio::awaitable<void> PersistenceService::setShowHiddenFiles(bool value) {
  return store_->setBool(kShowHiddenFiles, value);
}

bool PersistenceService::getWelcomeCompleted() const {
  // False covers a store without the flag. initPersistence writes the flag at start-up, so
  // installations older than the welcome pager read true.
  return settingBool(*store_, kWelcomeCompleted).value_or(false);
}
asio::awaitable<void> PersistenceService::setWelcomeCompleted() {
  return store_->setBool(kWelcomeCompleted, true);
}

// Returns the three parts together or throws; there is no default for an identity. It does not
// compare the fingerprint with the certificate, which initPersistence has done before building the
// service.
StoredSecurityContext PersistenceService::readSecurityContext() const {
  std::optional<std::string> key = protectedKey_;
  // The key from the credential store wins; the one in the preference store is read only when
  // there is none.
  if (!key) key = store_->getString(kLegacyKey);
  auto certificate = store_->getString(kCert);
  auto fingerprint = store_->getString(kFingerprint);
  if (!key || !certificate || !fingerprint) {
    throw std::runtime_error("the stored device identity is incomplete");
  }
  return StoredSecurityContext{std::move(*key), std::move(*certificate), std::move(*fingerprint)};
}

asio::awaitable<std::string> PersistenceService::singleInstanceToken() {
  // Created on first use and written before it is returned, so later calls and later starts get
  // the same token.
  if (auto token = store_->getString(kSingleInstanceToken)) co_return *token;
  std::string token = generateId();
  co_await store_->setString(kSingleInstanceToken, token);
  co_return token;
}

// The order of the steps matters: each one needs the open store, and the language is set before
// anything else is read from it. Work on files, credentials, key creation and the device name goes
// to the pool, so the caller's thread is not blocked. An exception from a step ends the start-up,
// and no service is returned.
asio::awaitable<std::shared_ptr<PersistenceService>> initPersistence(PersistencePlatform platform) {
  fillDefaults(platform);

  // 1. The store.
  auto open = platform.openStore;
  std::shared_ptr<PreferenceStore> store = co_await onPool(std::move(open));

  // 2. The saved language.
  if (auto tag = settingString(*store, kLocale)) {
    i18n::setLocaleFromTag(*tag);
  } else {
    i18n::followDeviceLocale();
  }

  // 3. First run, or an installation from before the welcome pager.
  if (!store->getInt(kVersion)) {
    co_await store->setInt(kVersion, kSettingsVersion);
    co_await store->setInt(kPrimaryColor, static_cast<std::int64_t>(kFirstRunPrimaryColor));
    co_await store->setBool(kWelcomeCompleted, false);
  } else if (!store->containsKey(kWelcomeCompleted)) {
    co_await store->setBool(kWelcomeCompleted, true);
  }

  // 4. The identity, as a whole.
  auto credentials = platform.credentials;
  // The lambda holds its own shared reference, which keeps the credential store alive while the
  // pool uses it.
  auto loadKey = [credentials] { return loadProtectedKey(*credentials); };
  std::optional<std::string> protectedKey = co_await onPool(std::move(loadKey));
  const std::optional<std::string> legacyKey = store->getString(kLegacyKey);
  const std::optional<std::string> certificate = store->getString(kCert);
  const std::optional<std::string> fingerprint = store->getString(kFingerprint);
  // The key may come from either place, but certificate and fingerprint must both be there and
  // agree. A key without a certificate is therefore incomplete, and the else branch replaces the
  // key along with the rest.
  const bool complete = (protectedKey || legacyKey) && certificate && fingerprint &&
                        fingerprintMatches(*certificate, *fingerprint);
  if (complete) {
    if (!protectedKey) {
      // A key kept in clear by an older installation moves into the credential store.
      auto save = [credentials, key = *legacyKey] { saveProtectedKey(*credentials, key); };
      // Saving comes before removing: if the save throws, the clear key is still in the preference
      // store and the next start tries the move again.
      co_await onPool(std::move(save));
      protectedKey = legacyKey;
      co_await store->remove(kLegacyKey);
      logger().info("moved the device key into the credential store");
    }
  } else {
    auto create = platform.createIdentity;
    StoredSecurityContext identity = co_await onPool(std::move(create));
    // Copies only the private key into the lambda, so `identity` stays whole for the lines below.
    auto save = [credentials, key = identity.privateKey] { saveProtectedKey(*credentials, key); };
    // Overwrites a key left from an incomplete identity. If a first run stops right after this,
    // the next start finds a key without a certificate and creates a new identity.
    co_await onPool(std::move(save));
    protectedKey = identity.privateKey;
    co_await store->setString(kCert, identity.certificate);
    co_await store->setString(kFingerprint, identity.certificateHash);
    // The old clear key does not belong to the new certificate, so it must not stay behind as a
    // fallback for readSecurityContext.
    if (legacyKey) co_await store->remove(kLegacyKey);
    // Logs the fingerprint only, never the key.
    logger().info("created the device identity " + identity.certificateHash);
  }

  // 5. The device's name.
  if (!store->containsKey(kAlias)) {
    auto name = platform.deviceName;
    std::string alias = co_await onPool(std::move(name));
    co_await store->setString(kAlias, std::move(alias));
  }

  // Both branches of step 4 have set protectedKey, so a service built here never needs the key in
  // the preference store.
  co_return std::make_shared<PersistenceService>(std::move(store), std::move(credentials),
                                                 std::move(protectedKey));
}

}  // namespace qv
