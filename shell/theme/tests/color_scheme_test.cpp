/*
 * Checks how a seed colour becomes a light or dark colour scheme, and how schemes, fonts and
 * component styles are put together into cached theme data. The scheme tests measure finished
 * colours by converting them back to hue and tone, so they hold for the result and not for the
 * steps that led there. The cache tests compare the returned pointers to tell a reused theme from
 * a rebuilt one. Each test builds its own schemes or cache, so their order does not matter.
 */
#include "shell/theme/color_scheme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/theme/theme_data.hpp"

namespace qv::theme {
namespace {

// Compares red and green with blue and ignores alpha: 0xFF3A3A3A is grey, 0xFF3A3A3B is not.
bool isGrey(Argb argb) {
  return ((argb >> 16) & 0xFF) == (argb & 0xFF) && ((argb >> 8) & 0xFF) == (argb & 0xFF);
}

struct Role {
  const char* name;
  Argb value;
};

// Expands the scheme's own role list, so a role added there is covered by the grey test without
// any change here.
std::vector<Role> rolesOf(const ColorScheme& scheme) {
  std::vector<Role> roles;
// The palette and tone arguments of the list are dropped; only the field's name, as text and as a
// member, is used.
#define QV_TEST_ROLE(name, palette, light, dark) roles.push_back({#name, scheme.name});
  QV_SCHEME_ROLES(QV_TEST_ROLE)
#undef QV_TEST_ROLE
  return roles;
}

// The missing first letter lets one search match both "error" and a capitalised form such as
// "onError".
bool isErrorRole(const std::string& name) {
  return name.find("rror") != std::string::npos;
}

// The four rows are all combinations of accent and platform palette being set or empty; the accent
// wins whenever it is present.
TEST(SeedColorTest, AccentThenPaletteThenDefault) {
  const struct {
    std::optional<Color> accent;
    std::optional<Color> palette;
    Argb seed;
  } cases[] = {
      {Color{0xFF112233}, Color{0xFF445566}, 0xFF112233},
      {Color{0xFF112233}, std::nullopt, 0xFF112233},
      {std::nullopt, Color{0xFF445566}, 0xFF445566},
      {std::nullopt, std::nullopt, 0xFF4E62C4},
  };
  for (const auto& c : cases) EXPECT_EQ(seedColor(c.accent, c.palette), c.seed);
}

TEST(ColorSchemeTest, DefaultSeedPrimaryIsToneFortyAndEightyOfItsPalette) {
  Hct seed = Hct::fromArgb(0xFF4E62C4);
  // The primary palette takes only the hue from the seed; its chroma is fixed at 36, whatever the
  // seed's own chroma is.
  TonalPalette primary(seed.hue(), 36.0);
  EXPECT_EQ(seedColorScheme(Brightness::light, std::nullopt, std::nullopt).primary,
            primary.tone(40));
  EXPECT_EQ(seedColorScheme(Brightness::dark, std::nullopt, std::nullopt).primary,
            primary.tone(80));
  // Clearing the accent falls back to the platform palette, not to the default.
  EXPECT_EQ(seedColorScheme(Brightness::light, std::nullopt, Color{0xFF009688}),
            schemeFromSeed(0xFF009688, Brightness::light));
}

TEST(ColorSchemeTest, GreySeedGivesNeutralRolesExceptError) {
  for (Argb grey : {0xFF808080u, 0xFF000000u, 0xFFFFFFFFu, 0xFF3A3A3Au}) {
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
      for (const Role& role : rolesOf(schemeFromSeed(grey, brightness))) {
        SCOPED_TRACE(role.name);
        // Pure black and white carry no usable hue, so an error role that lands on either is
        // skipped by both branches below.
        bool extreme = role.value == 0xFF000000u || role.value == 0xFFFFFFFFu;
        if (isErrorRole(role.name) && !extreme) {
          EXPECT_FALSE(isGrey(role.value));
          // Error roles keep a red near hue 25 even when the seed has no colour at all.
          EXPECT_NEAR(Hct::fromArgb(role.value).hue(), 25.0, 5.0);
        } else if (!isErrorRole(role.name)) {
          EXPECT_TRUE(isGrey(role.value)) << std::hex << role.value;
        }
      }
    }
  }
}

// Tones swap between the schemes: primary is 40 in light and 80 in dark, while inversePrimary is
// 80 and 40. Tertiary sits 60 degrees further round the hue circle than the seed.
TEST(ColorSchemeTest, RolesTakeTheirPaletteAndTone) {
  const Argb seed = 0xFF4E62C4;
  const double hue = Hct::fromArgb(seed).hue();
  const struct {
    const char* role;
    double hue;  // negative: a grey
    int lightTone;
    int darkTone;
    Argb ColorScheme::*field;
  } cases[] = {
      {"primary", hue, 40, 80, &ColorScheme::primary},
      {"onPrimary", hue, 100, 20, &ColorScheme::onPrimary},
      {"primaryContainer", hue, 90, 30, &ColorScheme::primaryContainer},
      {"onPrimaryContainer", hue, 10, 90, &ColorScheme::onPrimaryContainer},
      {"secondary", hue, 40, 80, &ColorScheme::secondary},
      {"tertiary", hue + 60, 40, 80, &ColorScheme::tertiary},
      {"error", 25, 40, 80, &ColorScheme::error},
      {"surface", -1, 98, 6, &ColorScheme::surface},
      {"onSurface", -1, 10, 90, &ColorScheme::onSurface},
      {"outline", -1, 50, 60, &ColorScheme::outline},
      {"surfaceContainerHighest", -1, 90, 22, &ColorScheme::surfaceContainerHighest},
      {"inversePrimary", hue, 80, 40, &ColorScheme::inversePrimary},
  };
  ColorScheme light = schemeFromSeed(seed, Brightness::light);
  ColorScheme dark = schemeFromSeed(seed, Brightness::dark);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    for (auto [scheme, tone] : {std::pair{&light, c.lightTone}, std::pair{&dark, c.darkTone}}) {
      Argb value = scheme->*c.field;
      // Rounding to 8-bit channels moves the lightness a little, hence the half-tone tolerance.
      EXPECT_NEAR(lstarFromArgb(value), tone, 0.5);
      if (c.hue < 0) {
        EXPECT_TRUE(isGrey(value));
      } else if (tone > 5 && tone < 95) {
        // The sum for tertiary can pass a full turn, so it is wrapped: 320 + 60 = 380 becomes 20.
        // Tones near black or white are left out because their hue is unreliable; in this table
        // that is only onPrimary's light tone of 100.
        EXPECT_NEAR(Hct::fromArgb(value).hue(), std::fmod(c.hue, 360.0), 3.0);
      }
    }
  }
  EXPECT_EQ(light.brightness, Brightness::light);
  EXPECT_EQ(dark.brightness, Brightness::dark);
}

// Puts n into the low bits of an opaque accent, so different numbers give different keys: 5
// becomes 0xFF000005. Keep n within 24 bits, or it would run into the alpha byte.
ThemeKey keyFor(int n, i18n::AppLocale locale = i18n::AppLocale::en) {
  return ThemeKey{Brightness::light, Color{0xFF000000u | static_cast<Argb>(n)}, std::nullopt,
                  locale};
}

TEST(ThemeCacheTest, KeepsEightAndStartsOverOnTheNinth) {
  ThemeCache cache;
  auto first = cache.get(keyFor(1));
  EXPECT_EQ(cache.get(keyFor(1)), first);  // the very same object
  for (int n = 2; n <= 8; ++n) cache.get(keyFor(n));
  EXPECT_EQ(cache.size(), 8u);
  // A hit on a full cache must neither add an entry nor trigger the restart.
  EXPECT_EQ(cache.get(keyFor(5)), cache.get(keyFor(5)));
  EXPECT_EQ(cache.size(), 8u);

  // A ninth key empties the cache before it is stored, instead of pushing out one old entry, so
  // the size drops from 8 to 1.
  auto ninth = cache.get(keyFor(9));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.contains(keyFor(9)));
  EXPECT_FALSE(cache.contains(keyFor(1)));
  // Key 1 was dropped with the rest, so asking again builds a new object.
  EXPECT_NE(cache.get(keyFor(1)), first);
}

TEST(ThemeCacheTest, KeyComparesAllFourValues) {
  ThemeCache cache;
  ThemeKey base{Brightness::light, std::nullopt, std::nullopt, i18n::AppLocale::en};
  // Each key differs from the base in exactly one field; a comparison that missed that field would
  // return the base's theme.
  ThemeKey others[] = {
      {Brightness::dark, std::nullopt, std::nullopt, i18n::AppLocale::en},
      {Brightness::light, Color{0xFF4E62C4}, std::nullopt, i18n::AppLocale::en},
      {Brightness::light, std::nullopt, Color{0xFF4E62C4}, i18n::AppLocale::en},
      {Brightness::light, std::nullopt, std::nullopt, i18n::AppLocale::de},
  };
  auto theme = cache.get(base);
  for (const ThemeKey& other : others) EXPECT_NE(cache.get(other), theme);
  // The base and four variants make five entries, below the limit of eight, so no restart disturbs
  // the count.
  EXPECT_EQ(cache.size(), 5u);
  // An accent equal to the default is still a different key from none.
  EXPECT_EQ(*cache.get(others[1]), *theme);
}

// The name lookup gives the same answer on every platform, so it can be tested here, while the
// function that decides whether to use a Windows font returns nothing in this build.
TEST(ThemeFontTest, FamilyPerLanguage) {
  EXPECT_EQ(windowsFontFamily(i18n::AppLocale::ja), "Yu Gothic UI");
  EXPECT_EQ(windowsFontFamily(i18n::AppLocale::ko), "Malgun Gothic");
  EXPECT_EQ(windowsFontFamily(i18n::AppLocale::zhHans), "Microsoft YaHei UI");
  EXPECT_EQ(windowsFontFamily(i18n::AppLocale::zhHant), "Microsoft JhengHei UI");
  EXPECT_EQ(windowsFontFamily(i18n::AppLocale::de), "Segoe UI Variable Display");
  EXPECT_EQ(windowsFontFamily(i18n::AppLocale::ar), "Segoe UI Variable Display");
  // This build is not the Windows one.
  EXPECT_EQ(windowsFontForLocale(i18n::AppLocale::ja), std::nullopt);
  EXPECT_EQ(buildTheme({Brightness::light, {}, {}, i18n::AppLocale::ja}).fontFamily,
            interfaceFontFamily(i18n::AppLocale::ja));
}

// The floating button uses the primary pair in light and the primaryContainer pair in dark, so
// background and foreground must switch together.
TEST(ThemeDataTest, ComponentStylesFollowTheBrightness) {
  ThemeData light = buildTheme({Brightness::light, {}, {}, i18n::AppLocale::en});
  ThemeData dark = buildTheme({Brightness::dark, {}, {}, i18n::AppLocale::en});
  EXPECT_EQ(light.fabBackground, light.scheme.primary);
  EXPECT_EQ(light.fabForeground, light.scheme.onPrimary);
  EXPECT_EQ(dark.fabBackground, dark.scheme.primaryContainer);
  EXPECT_EQ(dark.fabForeground, dark.scheme.onPrimaryContainer);
  EXPECT_EQ(dark.raisedButton.foreground, 0xFFFFFFFFu);
  EXPECT_DOUBLE_EQ(dark.raisedButton.hoverOverlay, 0.08);
  EXPECT_DOUBLE_EQ(dark.raisedButton.pressedOverlay, 0.10);
  EXPECT_DOUBLE_EQ(light.raisedButton.padding, 16.0);
  EXPECT_EQ(light.dialogBackground, light.scheme.surfaceContainer);
}

}  // namespace
}  // namespace qv::theme
