#pragma once
// A built theme (scheme, interface font, the component styles the application sets itself)
// and the process-wide cache that `themeFor` serves them from.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "shell/theme/color_scheme.hpp"
#include "translations/locale_state.hpp"

namespace qv::theme {

// Themes are expensive and asked for twice per root build; the cache is emptied whole when
// full rather than evicted entry by entry.
inline constexpr std::size_t kThemeCacheCapacity = 8;

// Padding of raised and text buttons on desktop.
inline constexpr double kButtonPadding = 16.0;
// White overlays on dark-theme raised buttons.
inline constexpr double kDarkButtonHoverOverlay = 0.08;
inline constexpr double kDarkButtonPressedOverlay = 0.10;

struct ButtonStyle {
  double padding = kButtonPadding;
  Argb foreground = 0;
  double hoverOverlay = 0;    // alpha of the foreground laid over while hovered
  double pressedOverlay = 0;  // ... while pressed or focused
  bool operator==(const ButtonStyle&) const = default;
};

struct ThemeData {
  Brightness brightness = Brightness::light;
  ColorScheme scheme;
  std::string fontFamily;
  ButtonStyle raisedButton;
  ButtonStyle textButton;
  Argb fabBackground = 0;
  Argb fabForeground = 0;
  Argb dialogBackground = 0;
  bool operator==(const ThemeData&) const = default;
};

struct ThemeKey {
  Brightness brightness = Brightness::light;
  std::optional<Color> accentColor;
  std::optional<Color> palettePrimary;
  i18n::AppLocale locale = i18n::AppLocale::en;

  bool operator==(const ThemeKey&) const = default;
  bool operator<(const ThemeKey& other) const {
    auto tie = [](const ThemeKey& k) {
      return std::make_tuple(k.brightness, k.accentColor.has_value(),
                             k.accentColor ? k.accentColor->argb : 0u, k.palettePrimary.has_value(),
                             k.palettePrimary ? k.palettePrimary->argb : 0u, k.locale);
    };
    return tie(*this) < tie(other);
  }
};

// The family the Windows build sets for a language.
std::string windowsFontFamily(i18n::AppLocale locale);
// That family on Windows; none on other platforms.
std::optional<std::string> windowsFontForLocale(i18n::AppLocale locale);
// The family this build's interface uses: the Windows one there, elsewhere installed
// families that hold the glyphs of the language's script.
std::string interfaceFontFamily(i18n::AppLocale locale);

ThemeData buildTheme(const ThemeKey& key);

// Used on the GUI thread only.
class ThemeCache {
 public:
  std::shared_ptr<const ThemeData> get(const ThemeKey& key);
  std::size_t size() const { return themes_.size(); }
  bool contains(const ThemeKey& key) const { return themes_.count(key) != 0; }
  void clear() { themes_.clear(); }

 private:
  std::map<ThemeKey, std::shared_ptr<const ThemeData>> themes_;
};

// The process-wide cache.
ThemeCache& themeCache();
// The theme of that brightness for the current language, from the process-wide cache.
std::shared_ptr<const ThemeData> themeFor(Brightness brightness, std::optional<Color> accentColor,
                                          std::optional<Color> palettePrimary);

}  // namespace qv::theme
