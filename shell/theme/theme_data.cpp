/*
 * Builds themes from a key of brightness, accent colour, palette primary and locale, and keeps
 * them in a cache. themeFor adds the current language to its arguments and asks the shared cache,
 * which calls buildTheme only on a miss. buildTheme derives the scheme first, because the button,
 * fab and dialog colours are picked from it, and takes the font from the locale. Callers asking
 * for the same cached key share one immutable object.
 */
#include "shell/theme/theme_data.hpp"

namespace qv::theme {
namespace {

constexpr Argb kWhite = 0xFFFFFFFF;

}  // namespace

std::string windowsFontFamily(i18n::AppLocale locale) {
  switch (locale) {
    case i18n::AppLocale::ja:
      return "Yu Gothic UI";
    case i18n::AppLocale::ko:
      return "Malgun Gothic";
    case i18n::AppLocale::zhHans:
      return "Microsoft YaHei UI";
    case i18n::AppLocale::zhHant:
      return "Microsoft JhengHei UI";
    default:
      return "Segoe UI Variable Display";
  }
}

std::optional<std::string> windowsFontForLocale(i18n::AppLocale locale) {
#ifdef _WIN32
  return windowsFontFamily(locale);
#else
  (void)locale;
  return std::nullopt;
#endif
}

std::string interfaceFontFamily(i18n::AppLocale locale) {
#ifdef _WIN32
  return windowsFontFamily(locale);
#else
  // Debian's fonts-noto-core and fonts-noto-cjk; each CJK family draws the forms its
  // language expects for the shared ideographs.
  switch (locale) {
    case i18n::AppLocale::ar:
      return "Noto Sans Arabic";
    case i18n::AppLocale::ja:
      return "Noto Sans CJK JP";
    case i18n::AppLocale::ko:
      return "Noto Sans CJK KR";
    case i18n::AppLocale::zhHans:
      return "Noto Sans CJK SC";
    case i18n::AppLocale::zhHant:
      return "Noto Sans CJK TC";
    default:
      return "Noto Sans";
  }
#endif
}

ThemeData buildTheme(const ThemeKey& key) {
  ThemeData theme;
  theme.brightness = key.brightness;
  theme.scheme = seedColorScheme(key.brightness, key.accentColor, key.palettePrimary);
  theme.fontFamily = interfaceFontFamily(key.locale);
  const ColorScheme& s = theme.scheme;
  // The fab uses the container pair in dark and the primary pair in light; background and
  // foreground must change together, or the two no longer match.
  if (key.brightness == Brightness::dark) {
    theme.raisedButton = {kButtonPadding, kWhite, kDarkButtonHoverOverlay,
                          kDarkButtonPressedOverlay};
    theme.fabBackground = s.primaryContainer;
    theme.fabForeground = s.onPrimaryContainer;
  } else {
    theme.raisedButton = {kButtonPadding, s.primary, 0.0, 0.0};
    theme.fabBackground = s.primary;
    theme.fabForeground = s.onPrimary;
  }
  theme.textButton = {kButtonPadding, s.primary, 0.0, 0.0};
  theme.dialogBackground = s.surfaceContainer;
  return theme;
}

std::shared_ptr<const ThemeData> ThemeCache::get(const ThemeKey& key) {
  auto found = themes_.find(key);
  if (found != themes_.end()) return found->second;
  // With eight themes held, a ninth distinct key drops them all and ends up alone in the map.
  // Callers still holding a dropped theme keep it alive through their shared_ptr.
  if (themes_.size() >= kThemeCacheCapacity) themes_.clear();
  auto theme = std::make_shared<const ThemeData>(buildTheme(key));
  themes_.emplace(key, theme);
  return theme;
}

ThemeCache& themeCache() {
  static ThemeCache cache;
  return cache;
}

std::shared_ptr<const ThemeData> themeFor(Brightness brightness, std::optional<Color> accentColor,
                                          std::optional<Color> palettePrimary) {
  // The language is read at each call and is part of the key, so a switch leads to another entry
  // without anyone clearing the cache.
  return themeCache().get({brightness, accentColor, palettePrimary, i18n::currentLocale()});
}

}  // namespace qv::theme
