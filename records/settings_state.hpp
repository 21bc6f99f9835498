#pragma once
// All user settings in one immutable record. Each field lives under its own preference key
// (records/persistence_service.hpp); the record is never stored as one document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_codec.hpp"
#include "records/shared_root.hpp"
#include "translations/locale_state.hpp"

namespace qv {

enum class ThemeMode { system, light, dark };

// "system", "light", "dark": the stored name.
std::string_view themeModeName(ThemeMode mode);
// The mode whose name equals `name` exactly; none for any other text.
std::optional<ThemeMode> themeModeFromName(std::string_view name);

// A 32-bit ARGB colour: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
struct Color {
  std::uint32_t argb = 0;

  // Each channel as byte / 255 in the sRGB colour space.
  double alpha() const { return ((argb >> 24) & 0xFF) / 255.0; }
  double red() const { return ((argb >> 16) & 0xFF) / 255.0; }
  double green() const { return ((argb >> 8) & 0xFF) / 255.0; }
  double blue() const { return (argb & 0xFF) / 255.0; }
  bool operator==(const Color&) const = default;
};

inline constexpr std::uint32_t kFirstRunPrimaryColor = 0xFF4E62C4;

// The theme mode, colour and language have no JSON form: encoding a state that holds one
// fails, as nothing ever stores the settings as one document.
template <>
struct ValueCodec<ThemeMode> {
  static constexpr std::string_view kName = "ThemeMode";
  static constexpr bool kEncodable = false;
  static void appendText(std::string& out, ThemeMode mode);
  static std::size_t hash(ThemeMode mode) { return static_cast<std::size_t>(mode) + 1; }
};
template <>
struct ValueCodec<Color> {
  static constexpr std::string_view kName = "Color";
  static constexpr bool kEncodable = false;
  static void appendText(std::string& out, const Color& color);
  static std::size_t hash(const Color& color) { return std::hash<std::uint32_t>{}(color.argb); }
};
template <>
struct ValueCodec<i18n::AppLocale> {
  static constexpr std::string_view kName = "AppLocale";
  static constexpr bool kEncodable = false;
  static void appendText(std::string& out, i18n::AppLocale locale);
  static std::size_t hash(i18n::AppLocale locale) { return static_cast<std::size_t>(locale) + 1; }
};

inline constexpr const char* kDefaultDeviceAlias = "My Device";
inline constexpr std::int64_t kDefaultPort = 41288;
inline constexpr const char* kDefaultMulticastGroup = "224.0.0.192";
inline constexpr std::int64_t kDefaultHistoryDepth = 200;

struct SettingsStateChanges;

struct SettingsState {
  std::string deviceName = kDefaultDeviceAlias;
  std::int64_t port = kDefaultPort;
  bool multicastScan = true;
  bool mdnsScan = true;
  std::string multicastGroup = kDefaultMulticastGroup;
  std::optional<std::int64_t> multicastPort;  // none: discovery uses `port`
  bool fullNetScan = true;
  std::optional<std::string> scanIpRange;
  ThemeMode themeMode = ThemeMode::system;
  std::optional<Color> primaryColor;
  std::optional<i18n::AppLocale> locale;  // none: follow the device language
  bool autostart = true;
  bool closeToTray = true;
  std::int64_t historyDepth = kDefaultHistoryDepth;
  bool saveHistory = true;
  bool blockUnpaired = false;
  bool hideUnpaired = false;
  std::int64_t hideDeviceTypes = 0;  // bit n hides the DeviceType of index n
  std::vector<SharedRoot> sharedRoots;
  bool gridView = false;
  bool openFilesWithSingleClick = true;
  bool confirmFileBrowserClose = true;
  bool defaultAllowWrite = true;
  bool useTrashForDeletes = true;
  bool showHiddenFiles = false;

  SettingsState copyWith(const SettingsStateChanges& changes) const;
};
QV_RECORD(SettingsState, deviceName, port, multicastScan, mdnsScan, multicastGroup, multicastPort,
          fullNetScan, scanIpRange, themeMode, primaryColor, locale, autostart, closeToTray,
          historyDepth, saveHistory, blockUnpaired, hideUnpaired, hideDeviceTypes, sharedRoots,
          gridView, openFilesWithSingleClick, confirmFileBrowserClose, defaultAllowWrite,
          useTrashForDeletes, showHiddenFiles)

struct SettingsStateChanges {
  Given<std::string> deviceName;
  Given<std::int64_t> port;
  Given<bool> multicastScan;
  Given<bool> mdnsScan;
  Given<std::string> multicastGroup;
  Given<std::optional<std::int64_t>> multicastPort;
  Given<bool> fullNetScan;
  Given<std::optional<std::string>> scanIpRange;
  Given<ThemeMode> themeMode;
  Given<std::optional<Color>> primaryColor;
  Given<std::optional<i18n::AppLocale>> locale;
  Given<bool> autostart;
  Given<bool> closeToTray;
  Given<std::int64_t> historyDepth;
  Given<bool> saveHistory;
  Given<bool> blockUnpaired;
  Given<bool> hideUnpaired;
  Given<std::int64_t> hideDeviceTypes;
  Given<std::vector<SharedRoot>> sharedRoots;
  Given<bool> gridView;
  Given<bool> openFilesWithSingleClick;
  Given<bool> confirmFileBrowserClose;
  Given<bool> defaultAllowWrite;
  Given<bool> useTrashForDeletes;
  Given<bool> showHiddenFiles;
};
BOOST_DESCRIBE_STRUCT(SettingsStateChanges, (),
                      (deviceName, port, multicastScan, mdnsScan, multicastGroup, multicastPort,
                       fullNetScan, scanIpRange, themeMode, primaryColor, locale, autostart,
                       closeToTray, historyDepth, saveHistory, blockUnpaired, hideUnpaired,
                       hideDeviceTypes, sharedRoots, gridView, openFilesWithSingleClick,
                       confirmFileBrowserClose, defaultAllowWrite, useTrashForDeletes,
                       showHiddenFiles))

inline SettingsState SettingsState::copyWith(const SettingsStateChanges& changes) const {
  return applyChanges(*this, changes);
}

}  // namespace qv
