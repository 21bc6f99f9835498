/*
 * Derives a full colour scheme from one seed colour. The seed is the accent, the platform's
 * primary or the default; it becomes six tonal palettes, and each role then takes one tone from
 * its palette, chosen by brightness.
 */
#include "shell/theme/color_scheme.hpp"

namespace qv::theme {
namespace {

constexpr double kPrimaryChroma = 36.0;
constexpr double kSecondaryChroma = 16.0;
constexpr double kTertiaryChroma = 24.0;
constexpr double kTertiaryHueShift = 60.0;
// The error palette uses a fixed hue and chroma, so it stays the same for every seed, grey ones
// included.
constexpr double kErrorHue = 25.0;
constexpr double kErrorChroma = 84.0;

// Alpha is ignored: 0xFF808080 is grey, 0xFF808081 is not.
bool isGrey(Argb argb) {
  Argb r = (argb >> 16) & 0xFF;
  Argb g = (argb >> 8) & 0xFF;
  Argb b = argb & 0xFF;
  return r == g && g == b;
}

}  // namespace

SchemePalettes SchemePalettes::fromSeed(Argb seed) {
  Hct hct = Hct::fromArgb(seed);
  // A grey seed has no meaningful hue: its palettes stay achromatic.
  double keep = isGrey(seed) ? 0.0 : 1.0;
  // The neutral palettes are keyed by white, so every surface is a pure grey.
  return SchemePalettes{
      TonalPalette(hct.hue(), kPrimaryChroma * keep),
      TonalPalette(hct.hue(), kSecondaryChroma * keep),
      TonalPalette(hct.hue() + kTertiaryHueShift, kTertiaryChroma * keep),
      TonalPalette(kErrorHue, kErrorChroma),
      TonalPalette(0.0, 0.0),
      TonalPalette(0.0, 0.0),
  };
}

Argb seedColor(std::optional<Color> accentColor, std::optional<Color> palettePrimary) {
  if (accentColor) return accentColor->argb;
  if (palettePrimary) return palettePrimary->argb;
  return kDefaultAccentColor;
}

ColorScheme schemeFromSeed(Argb seed, Brightness brightness) {
  SchemePalettes palettes = SchemePalettes::fromSeed(seed);
  ColorScheme scheme;
  scheme.brightness = brightness;
  bool dark = brightness == Brightness::dark;
// Expands to one assignment per role, for example scheme.primary = palettes.primary.tone(dark ? 80
// : 40), so a role added to QV_SCHEME_ROLES is filled in here without further changes.
#define QV_SCHEME_TONE(name, palette, light, darkTone) \
  scheme.name = palettes.palette.tone(dark ? darkTone : light);
  QV_SCHEME_ROLES(QV_SCHEME_TONE)
#undef QV_SCHEME_TONE
  return scheme;
}

ColorScheme seedColorScheme(Brightness brightness, std::optional<Color> accentColor,
                            std::optional<Color> palettePrimary) {
  return schemeFromSeed(seedColor(accentColor, palettePrimary), brightness);
}

}  // namespace qv::theme
