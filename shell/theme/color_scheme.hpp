#pragma once
// The Material 3 colour scheme of one brightness, generated from a seed colour through tonal
// palettes, and the choice of that seed.

#include <cstdint>
#include <optional>

#include "records/settings_state.hpp"
#include "shell/theme/hct.hpp"

namespace qv::theme {

enum class Brightness { light, dark };

// The accent used when neither the user nor the platform gives one.
inline constexpr Argb kDefaultAccentColor = 0xFF4E62C4;

// Every role: X(name, palette, light tone, dark tone). The palettes are those of
// `SchemePalettes`; the tones are the Material 3 baseline.
#define QV_SCHEME_ROLES(X)                      \
  X(primary, primary, 40, 80)                   \
  X(onPrimary, primary, 100, 20)                \
  X(primaryContainer, primary, 90, 30)          \
  X(onPrimaryContainer, primary, 10, 90)        \
  X(primaryFixed, primary, 90, 90)              \
  X(primaryFixedDim, primary, 80, 80)           \
  X(onPrimaryFixed, primary, 10, 10)            \
  X(onPrimaryFixedVariant, primary, 30, 30)     \
  X(inversePrimary, primary, 80, 40)            \
  X(surfaceTint, primary, 40, 80)               \
  X(secondary, secondary, 40, 80)               \
  X(onSecondary, secondary, 100, 20)            \
  X(secondaryContainer, secondary, 90, 30)      \
  X(onSecondaryContainer, secondary, 10, 90)    \
  X(secondaryFixed, secondary, 90, 90)          \
  X(secondaryFixedDim, secondary, 80, 80)       \
  X(onSecondaryFixed, secondary, 10, 10)        \
  X(onSecondaryFixedVariant, secondary, 30, 30) \
  X(tertiary, tertiary, 40, 80)                 \
  X(onTertiary, tertiary, 100, 20)              \
  X(tertiaryContainer, tertiary, 90, 30)        \
  X(onTertiaryContainer, tertiary, 10, 90)      \
  X(tertiaryFixed, tertiary, 90, 90)            \
  X(tertiaryFixedDim, tertiary, 80, 80)         \
  X(onTertiaryFixed, tertiary, 10, 10)          \
  X(onTertiaryFixedVariant, tertiary, 30, 30)   \
  X(error, error, 40, 80)                       \
  X(onError, error, 100, 20)                    \
  X(errorContainer, error, 90, 30)              \
  X(onErrorContainer, error, 10, 90)            \
  X(background, neutral, 98, 6)                 \
  X(onBackground, neutral, 10, 90)              \
  X(surface, neutral, 98, 6)                    \
  X(onSurface, neutral, 10, 90)                 \
  X(surfaceDim, neutral, 87, 6)                 \
  X(surfaceBright, neutral, 98, 24)             \
  X(surfaceContainerLowest, neutral, 100, 4)    \
  X(surfaceContainerLow, neutral, 96, 10)       \
  X(surfaceContainer, neutral, 94, 12)          \
  X(surfaceContainerHigh, neutral, 92, 17)      \
  X(surfaceContainerHighest, neutral, 90, 22)   \
  X(inverseSurface, neutral, 20, 90)            \
  X(onInverseSurface, neutral, 95, 20)          \
  X(shadow, neutral, 0, 0)                      \
  X(scrim, neutral, 0, 0)                       \
  X(surfaceVariant, neutralVariant, 90, 30)     \
  X(onSurfaceVariant, neutralVariant, 30, 80)   \
  X(outline, neutralVariant, 50, 60)            \
  X(outlineVariant, neutralVariant, 80, 30)

struct ColorScheme {
  Brightness brightness = Brightness::light;
#define QV_SCHEME_FIELD(name, palette, light, dark) Argb name = 0;
  QV_SCHEME_ROLES(QV_SCHEME_FIELD)
#undef QV_SCHEME_FIELD
  bool operator==(const ColorScheme&) const = default;
};

// The key colours' palettes of one seed.
struct SchemePalettes {
  TonalPalette primary;
  TonalPalette secondary;
  TonalPalette tertiary;
  TonalPalette error;
  TonalPalette neutral;
  TonalPalette neutralVariant;

  static SchemePalettes fromSeed(Argb seed);
};

// The accent if given, else the palette's primary if given, else the default accent.
Argb seedColor(std::optional<Color> accentColor, std::optional<Color> palettePrimary);

ColorScheme schemeFromSeed(Argb seed, Brightness brightness);
ColorScheme seedColorScheme(Brightness brightness, std::optional<Color> accentColor,
                            std::optional<Color> palettePrimary);

}  // namespace qv::theme
