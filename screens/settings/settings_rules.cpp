/*
 * Holds the decisions behind the settings screens as free functions over plain values: they parse
 * typed text, choose the next value and build texts to show or export. They share no mutable
 * state, and isInsideDataFolder() is the one that resolves real paths. Number parsing is layered:
 * trimmed() strips blanks, integerOf() reads the digits, and portOf() or historyDepthFromText()
 * applies the bounds. parseNetworkForm() combines these and answers either a full set of values or
 * a single error.
 */
#include "screens/settings/settings_rules.hpp"

#include <algorithm>
#include <boost/mp11/algorithm.hpp>
#include <charconv>
#include <system_error>

#include "discovery/ipv4_address.hpp"

namespace qv::screens {
namespace {

constexpr std::int64_t kMinPortNumber = 1;
constexpr std::int64_t kMaxPortNumber = 65535;
constexpr std::uint32_t kMulticastMask = 0xF0000000;
constexpr std::uint32_t kMulticastPrefix = 0xE0000000;  // 224.0.0.0/4
constexpr const char* kProductName = "Quorvane";
constexpr const char* kLanguageAssetFolder = "assets/i18n/";

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal integer with an optional sign; none for anything else or beyond 64 bits.
std::optional<std::int64_t> integerOf(std::string_view text) {
  // std::from_chars accepts a minus sign but no plus sign, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Comparing ptr with end rejects trailing characters: "80a" parses as 80 but stops one short of
  // the end.
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::int64_t> portOf(std::string_view text) {
  const auto value = integerOf(trimmed(text));
  if (!value || *value < kMinPortNumber || *value > kMaxPortNumber) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> historyDepthFromText(std::string_view text) {
  text = trimmed(text);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // All digits: only its size can make it fail, and then it is above every bound.
  const auto value = integerOf(text).value_or(kMaxHistoryDepth);
  // Out-of-bounds numbers are pulled to the nearest bound instead of being refused, unlike ports.
  return std::clamp(value, kMinHistoryDepth, kMaxHistoryDepth);
}

std::optional<std::string> deviceNameToApply(std::string_view entered, std::string_view current,
                                             bool serverRunning) {
  const auto name = trimmed(entered);
  if (name.empty()) return std::nullopt;
  // With the server stopped, the unchanged name still goes through, so confirming it can start the
  // server again.
  if (name == current && serverRunning) return std::nullopt;
  return std::string(name);
}

// The cycle is light, system, dark, then light again.
ThemeMode nextThemeMode(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return ThemeMode::system;
    case ThemeMode::system:
      return ThemeMode::dark;
    default:
      return ThemeMode::light;
  }
}

std::int64_t portFromText(std::string_view text) {
  return portOf(text).value_or(kDefaultPort);
}

std::variant<NetworkValues, NetworkFormError> parseNetworkForm(const NetworkForm& form) {
  NetworkValues values;
  // A blank or invalid port is no form error: it becomes the default port.
  values.port = portFromText(form.portText);

  const auto multicast = trimmed(form.multicastText);
  const auto colon = multicast.find(':');
  // Without a colon, find() gives npos and substr() takes the whole text as the group.
  values.multicastGroup = std::string(trimmed(multicast.substr(0, colon)));
  if (colon != std::string_view::npos) {
    auto rest = multicast.substr(colon + 1);
    values.multicastPort = portOf(rest.substr(0, rest.find(':')));
  }
  const auto group = ipv4Number(values.multicastGroup);
  // The group is checked before the range, so a form with both wrong reports the group.
  if (!group || (*group & kMulticastMask) != kMulticastPrefix) {
    return NetworkFormError::invalidMulticastGroup;
  }

  const auto range = trimmed(form.rangeText);
  if (!range.empty()) {
    // A blank range skips this check and leaves scanIpRange unset.
    if (!parseScanRange(range)) return NetworkFormError::invalidRange;
    values.scanIpRange = std::string(range);
  }
  values.multicastScan = form.multicastScan;
  values.mdnsScan = form.mdnsScan;
  values.fullNetScan = form.fullNetScan;
  return values;
}

std::string multicastText(const SettingsState& settings) {
  std::string text = settings.multicastGroup;
  // Writes the "group:port" form that parseNetworkForm() reads back; with no stored port the colon
  // is left out too.
  if (settings.multicastPort) text += ":" + std::to_string(*settings.multicastPort);
  return text;
}

bool isInsideDataFolder(const std::filesystem::path& folder,
                        const std::filesystem::path& dataFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto resolve = [&ec](const fs::path& p) {
    auto real = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return (ec ? fs::absolute(p, ec) : real).lexically_normal();
  };
  // Both paths are resolved the same way and then compared element by element, so "/data-old" does
  // not count as inside "/data", though the text begins alike. The data folder itself counts as
  // inside.
  const auto inner = resolve(folder);
  const auto data = resolve(dataFolder);
  auto a = inner.begin();
  auto b = data.begin();
  for (; b != data.end(); ++a, ++b) {
    // A trailing separator leaves an empty last element.
    if (b->empty()) continue;
    if (a == inner.end() || *a != *b) return false;
  }
  return true;
}

i18n::AppLocale exportedLocale(std::optional<i18n::AppLocale> stored, i18n::AppLocale shown) {
  return stored.value_or(shown);
}

std::string exportFileName(i18n::AppLocale locale) {
  return std::string(kProductName) + " (" + std::string(i18n::languageTag(locale)) + ").json";
}

std::string settingsSummary(const SettingsState& settings) {
  std::string out = "{";
  bool first = true;
  boost::mp11::mp_for_each<detail::Members<SettingsState>>([&](auto member) {
    if (!first) out += ", ";
    first = false;
    out += member.name;
    out += ": ";
    const auto& value = settings.*member.pointer;
    // Decided at compile time for each member's type: shared roots are written as a bracketed list
    // through their own text, other members through appendValueText().
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::vector<SharedRoot>>) {
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ", ";
        out += qvOwnText(value[i]);
      }
      out += ']';
    } else {
      detail::appendValueText(out, value);
    }
  });
  out += '}';
  return out;
}

std::string diagnosticsReport(const std::vector<ReportBlock>& blocks) {
  std::string out;
  for (const auto& block : blocks) {
    if (!out.empty()) out += "\n\n";
    out += block.label + "\n" + block.value;
  }
  return out;
}

std::string logLinePrefix(const DateTime& timestamp) {
  // The text form is "yyyy-MM-dd HH:mm:ss..." in the entry's own zone.
  constexpr std::size_t kTimeStart = 11;
  // For "2024-05-06 07:08:09.123", eight characters from index 11 give "07:08:09", dropping the
  // date and the fraction. A text shorter than 11 characters would make substr() throw.
  constexpr std::size_t kTimeLength = 8;
  return "[" + timestamp.toString().substr(kTimeStart, kTimeLength) + "] ";
}

std::string languageAssetPath(std::string_view tag) {
  return std::string(kLanguageAssetFolder) + std::string(tag) + ".json";
}

}  // namespace qv::screens
