/*
 * Holds the settings in memory and keeps them in step with the preference service. Construction
 * fills the state from the getters; after that each setter is a coroutine that waits for its save
 * and then publishes. A save that throws leaves the setter at the co_await, so setState is not
 * reached. Values that need correcting or converting are changed before the save, so the stored
 * and the published value are the same. Shared roots are the exception: they are only published
 * here.
 */
#include "records/settings_notifier.hpp"

namespace qv {

namespace asio = boost::asio;

// Combines the types with OR, so order and repeats make no difference: android, ios, android gives
// 1 | 2 | 1 = 3. An empty list gives 0.
std::int64_t deviceTypeMask(const std::vector<DeviceType>& types) {
  std::int64_t mask = 0;
  // The 1 is widened before the shift so that the shift is done in 64 bits, the width of the mask,
  // and not in int.
  for (DeviceType type : types) mask |= std::int64_t{1} << static_cast<int>(type);
  return mask;
}

// The base is initialised before persistence_, so readState dereferences the pointer while the
// parameter still holds it; the move comes after. The pointer must not be null.
SettingsNotifier::SettingsNotifier(std::shared_ptr<PersistenceService> persistence)
    : StateNotifier<SettingsState>(readState(*persistence)), persistence_(std::move(persistence)) {}

// Static because it runs while the base is still being constructed, when there is no state or
// persistence_ to use. A field added to SettingsState needs a line here too, or it starts with its
// default whatever was saved.
SettingsState SettingsNotifier::readState(const PersistenceService& p) {
  SettingsState s;
  s.deviceName = p.getAlias();
  s.port = p.getPort();
  s.multicastScan = p.getMulticastScan();
  s.mdnsScan = p.getMdnsScan();
  s.multicastGroup = p.getMulticastGroup();
  s.multicastPort = p.getMulticastPort();
  s.fullNetScan = p.getFullNetScan();
  s.scanIpRange = p.getScanIpRange();
  s.themeMode = p.getThemeMode();
  s.primaryColor = p.getPrimaryColor();
  s.locale = p.getLocale();
  s.autostart = p.getAutostart();
  s.closeToTray = p.getCloseToTray();
  s.historyDepth = p.getHistoryDepth();
  s.saveHistory = p.getSaveHistory();
  s.blockUnpaired = p.getBlockUnpaired();
  s.hideUnpaired = p.getHideUnpaired();
  // A bit mask in the layout of deviceTypeMask, not a list of types.
  s.hideDeviceTypes = p.getHideDeviceTypes();
  s.sharedRoots = p.getSharedRoots();
  s.gridView = p.getGridView();
  s.openFilesWithSingleClick = p.getOpenFilesWithSingleClick();
  s.confirmFileBrowserClose = p.getConfirmFileBrowserClose();
  s.defaultAllowWrite = p.getDefaultAllowWrite();
  s.useTrashForDeletes = p.getUseTrashForDeletes();
  s.showHiddenFiles = p.getShowHiddenFiles();
  return s;
}

// Each setter: save, then copy the state as it is after the save (another setter may have
// published meanwhile) with this one field changed.
asio::awaitable<void> SettingsNotifier::setAlias(std::string alias) {
  // Passed without a move because the text is needed again below; the by-value parameter keeps it
  // alive while the coroutine is suspended.
  co_await persistence_->setAlias(alias);
  setState(state().copyWith({.deviceName = std::move(alias)}));
}
asio::awaitable<void> SettingsNotifier::setPort(std::int64_t port) {
  // Corrected before the save, so 0 or 70000 is both stored and published as 41288.
  if (port < kMinPort || port > kMaxPort) port = kDefaultPort;
  co_await persistence_->setPort(port);
  setState(state().copyWith({.port = port}));
}
asio::awaitable<void> SettingsNotifier::setNetworkSettings(NetworkSettings settings) {
  if (settings.port < kMinPort || settings.port > kMaxPort) settings.port = kDefaultPort;
  // The multicast port falls back to none, not to a default number: 70000 is dropped, 65535 stays.
  // The presence test must come first, since an empty optional may not be dereferenced.
  if (settings.multicastPort &&
      (*settings.multicastPort < kMinPort || *settings.multicastPort > kMaxPort)) {
    settings.multicastPort.reset();
  }
  co_await persistence_->setNetworkSettings(settings);
  // One setState for the whole group, so observers do not see a new port beside an old multicast
  // group. Designated initialisers must keep the order in which SettingsStateChanges declares its
  // fields.
  setState(state().copyWith({.port = settings.port,
                             .multicastScan = settings.multicastScan,
                             .mdnsScan = settings.mdnsScan,
                             .multicastGroup = settings.multicastGroup,
                             .multicastPort = settings.multicastPort,
                             .fullNetScan = settings.fullNetScan,
                             .scanIpRange = settings.scanIpRange}));
}
asio::awaitable<void> SettingsNotifier::setMulticastScan(bool value) {
  co_await persistence_->setMulticastScan(value);
  setState(state().copyWith({.multicastScan = value}));
}
asio::awaitable<void> SettingsNotifier::setMdnsScan(bool value) {
  co_await persistence_->setMdnsScan(value);
  setState(state().copyWith({.mdnsScan = value}));
}
asio::awaitable<void> SettingsNotifier::setMulticastGroup(std::string group) {
  co_await persistence_->setMulticastGroup(group);
  setState(state().copyWith({.multicastGroup = std::move(group)}));
}
asio::awaitable<void> SettingsNotifier::setMulticastPort(std::optional<std::int64_t> port) {
  if (port && (*port < kMinPort || *port > kMaxPort)) port.reset();
  co_await persistence_->setMulticastPort(port);
  // An empty port is still a given value here: it clears the old port, whereas leaving the field
  // out would keep it.
  setState(state().copyWith({.multicastPort = port}));
}
asio::awaitable<void> SettingsNotifier::setFullNetScan(bool value) {
  co_await persistence_->setFullNetScan(value);
  setState(state().copyWith({.fullNetScan = value}));
}
asio::awaitable<void> SettingsNotifier::setScanIpRange(std::optional<std::string> range) {
  co_await persistence_->setScanIpRange(range);
  // Moved only now, as the save above needed the text; none clears the earlier range.
  setState(state().copyWith({.scanIpRange = std::move(range)}));
}
asio::awaitable<void> SettingsNotifier::setThemeMode(ThemeMode mode) {
  co_await persistence_->setThemeMode(mode);
  setState(state().copyWith({.themeMode = mode}));
}
asio::awaitable<void> SettingsNotifier::setPrimaryColor(std::optional<Color> color) {
  co_await persistence_->setPrimaryColor(color);
  setState(state().copyWith({.primaryColor = color}));
}
asio::awaitable<void> SettingsNotifier::setLocale(std::optional<i18n::AppLocale> locale) {
  co_await persistence_->setLocale(locale);
  // None is published as a value as well, which returns the app to the device language.
  setState(state().copyWith({.locale = locale}));
}
asio::awaitable<void> SettingsNotifier::setAutostart(bool value) {
  co_await persistence_->setAutostart(value);
  setState(state().copyWith({.autostart = value}));
}
asio::awaitable<void> SettingsNotifier::setCloseToTray(bool value) {
  co_await persistence_->setCloseToTray(value);
  setState(state().copyWith({.closeToTray = value}));
}
asio::awaitable<void> SettingsNotifier::setHistoryDepth(std::int64_t depth) {
  co_await persistence_->setHistoryDepth(depth);
  setState(state().copyWith({.historyDepth = depth}));
}
asio::awaitable<void> SettingsNotifier::setSaveHistory(bool value) {
  co_await persistence_->setSaveHistory(value);
  setState(state().copyWith({.saveHistory = value}));
}
asio::awaitable<void> SettingsNotifier::setBlockUnpaired(bool value) {
  co_await persistence_->setBlockUnpaired(value);
  setState(state().copyWith({.blockUnpaired = value}));
}
asio::awaitable<void> SettingsNotifier::setHideUnpaired(bool value) {
  co_await persistence_->setHideUnpaired(value);
  setState(state().copyWith({.hideUnpaired = value}));
}
asio::awaitable<void> SettingsNotifier::setHiddenDeviceTypes(std::vector<DeviceType> types) {
  // Converted once, so the save and the state get the same number. The new mask takes nothing from
  // the old one: an empty list gives 0 and hides no type.
  const std::int64_t mask = deviceTypeMask(types);
  co_await persistence_->setHideDeviceTypes(mask);
  setState(state().copyWith({.hideDeviceTypes = mask}));
}
asio::awaitable<void> SettingsNotifier::setGridView(bool value) {
  co_await persistence_->setGridView(value);
  setState(state().copyWith({.gridView = value}));
}
asio::awaitable<void> SettingsNotifier::setOpenFilesWithSingleClick(bool value) {
  co_await persistence_->setOpenFilesWithSingleClick(value);
  setState(state().copyWith({.openFilesWithSingleClick = value}));
}
asio::awaitable<void> SettingsNotifier::setConfirmFileBrowserClose(bool value) {
  co_await persistence_->setConfirmFileBrowserClose(value);
  setState(state().copyWith({.confirmFileBrowserClose = value}));
}
asio::awaitable<void> SettingsNotifier::setDefaultAllowWrite(bool value) {
  co_await persistence_->setDefaultAllowWrite(value);
  setState(state().copyWith({.defaultAllowWrite = value}));
}
asio::awaitable<void> SettingsNotifier::setUseTrashForDeletes(bool value) {
  co_await persistence_->setUseTrashForDeletes(value);
  setState(state().copyWith({.useTrashForDeletes = value}));
}
asio::awaitable<void> SettingsNotifier::setShowHiddenFiles(bool value) {
  co_await persistence_->setShowHiddenFiles(value);
  setState(state().copyWith({.showHiddenFiles = value}));
}

// Neither waits nor saves: the caller must have stored the roots first, or the state shows folders
// that the next readState will not return. The list replaces the old one whole, so pass every
// root, not just the changed ones.
void SettingsNotifier::publishSharedRoots(std::vector<SharedRoot> roots) {
  setState(state().copyWith({.sharedRoots = std::move(roots)}));
}

}  // namespace qv
