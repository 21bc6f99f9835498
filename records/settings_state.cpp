/*
 * Turns theme modes, colours and locales into text, and a stored theme name back into its mode.
 */
#include "records/settings_state.hpp"

#include <array>
#include <cstdio>

namespace qv {
namespace {

// Indexed by the enum's value, so the order must match ThemeMode: light is 1 and finds "light".
constexpr std::array<std::string_view, 3> kThemeModeNames = {"system", "light", "dark"};

}  // namespace

std::string_view themeModeName(ThemeMode mode) {
  return kThemeModeNames[static_cast<std::size_t>(mode)];
}

std::optional<ThemeMode> themeModeFromName(std::string_view name) {
  for (std::size_t i = 0; i < kThemeModeNames.size(); ++i) {
    if (kThemeModeNames[i] == name) return static_cast<ThemeMode>(i);
  }
  return std::nullopt;
}

void ValueCodec<ThemeMode>::appendText(std::string& out, ThemeMode mode) {
  out += "ThemeMode.";
  out += themeModeName(mode);
}

void ValueCodec<Color>::appendText(std::string& out, const Color& color) {
  // Needs 18 bytes: 8 for "Color(0x", 8 digits, the bracket and the terminator. Padding keeps
  // leading zeros, as in 0x000000ff.
  char text[24];
  std::snprintf(text, sizeof text, "Color(0x%08x)", static_cast<unsigned>(color.argb));
  out += text;
}

void ValueCodec<i18n::AppLocale>::appendText(std::string& out, i18n::AppLocale locale) {
  out += i18n::toString(locale);
}

}  // namespace qv
