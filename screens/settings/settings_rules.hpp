#pragma once
// The rules of the settings screens, free of Qt: what the device-name and history-depth
// editors accept, the theme row's cycle, the network form's parsing and checks, which
// folders may be shared, and the name of an exported language file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/persistence_service.hpp"
#include "records/settings_state.hpp"

namespace qv::screens {

inline constexpr std::int64_t kMinHistoryDepth = 10;
inline constexpr std::int64_t kMaxHistoryDepth = 1000;

// The depth to store for the entered digits, clamped to 10-1000 (a number too large for 64
// bits counts as the largest); none for an empty text or one that is not all digits.
std::optional<std::int64_t> historyDepthFromText(std::string_view text);

// The name to apply for `entered` (blanks around it dropped): none when it is empty, or equal
// to the current one while the server runs (a stopped server is started again with it).
std::optional<std::string> deviceNameToApply(std::string_view entered, std::string_view current,
                                             bool serverRunning);

// A tap on the theme row: light, system, dark, light; any other mode gives light.
ThemeMode nextThemeMode(ThemeMode mode);

// The values the network dialog saves, all at once.
using NetworkValues = NetworkSettings;

struct NetworkForm {
  std::string portText;
  std::string multicastText;
  std::string rangeText;
  bool multicastScan = true;
  bool mdnsScan = true;
  bool fullNetScan = true;
};

enum class NetworkFormError { invalidRange, invalidMulticastGroup };

// A port text that is not an integer in 1-65535 gives 41288. The multicast text is the
// group, optionally followed by ":" and a port (kept only when it lies in 1-65535); the
// group must be an IPv4 multicast address (224.0.0.0/4). A non-empty range must parse.
std::variant<NetworkValues, NetworkFormError> parseNetworkForm(const NetworkForm& form);

// The port of a port text as the dialog saves it.
std::int64_t portFromText(std::string_view text);

// "group" or "group:port", as the dialog shows the stored values.
std::string multicastText(const SettingsState& settings);

// Whether `folder` is the program's data folder or lies inside it (compared after making
// both absolute and resolving links where they exist). A parent of it is not.
bool isInsideDataFolder(const std::filesystem::path& folder,
                        const std::filesystem::path& dataFolder);

// The language an export writes: the stored one, else the one shown (following the device).
i18n::AppLocale exportedLocale(std::optional<i18n::AppLocale> stored, i18n::AppLocale shown);
// The suggested name of an exported language file: "Quorvane (<tag>).json".
std::string exportFileName(i18n::AppLocale locale);
// The asset path of the language file for `tag`, under "assets/i18n/".
std::string languageAssetPath(std::string_view tag);

// The settings as the diagnostics report shows them: "{name: value, ...}", built from the
// values (a name holding ", gridView: " cannot shift anything), the shared roots in their
// plain text form.
std::string settingsSummary(const SettingsState& settings);

// One labelled block of the diagnostics report.
struct ReportBlock {
  std::string label;
  std::string value;
};
// Each block as label, line break, value; blocks apart by a blank line; no final line break.
std::string diagnosticsReport(const std::vector<ReportBlock>& blocks);

// "[" + time + "] " of a log line.
std::string logLinePrefix(const DateTime& timestamp);

}  // namespace qv::screens
