#include "shell/theme/hct.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv::theme {
namespace {

struct Reference {
  Argb argb;
  double hue, chroma, tone;
};

// Published CAM16/HCT values of the sRGB primaries and white under the default conditions.
TEST(HctTest, MatchesReferenceValues) {
  const Reference cases[] = {
      {0xFFFF0000, 27.408, 113.357, 53.237},
      {0xFF00FF00, 142.139, 108.410, 87.737},
      {0xFF0000FF, 282.788, 87.230, 32.302},
      {0xFFFFFFFF, 209.492, 2.869, 100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argb);
    Hct hct = Hct::fromArgb(c.argb);
    EXPECT_NEAR(hct.hue(), c.hue, 0.01);
    EXPECT_NEAR(hct.chroma(), c.chroma, 0.01);
    EXPECT_NEAR(hct.tone(), c.tone, 0.01);
  }
  EXPECT_NEAR(Hct::fromArgb(0xFF000000).chroma(), 0.0, 1e-9);
  EXPECT_NEAR(Hct::fromArgb(0xFF000000).tone(), 0.0, 1e-9);
}

TEST(HctTest, ToneOfASolvedColourIsItsLstar) {
  // Hues around the circle, chromas from none to beyond any sRGB colour.
  for (double hue = 0; hue < 360; hue += 30) {
    for (double chroma : {0.0, 16.0, 36.0, 84.0, 150.0}) {
      for (int tone = 0; tone <= 100; tone += 10) {
        Argb argb = Hct::solve(hue, chroma, tone);
        Hct back = Hct::fromArgb(argb);
        SCOPED_TRACE(testing::Message() << hue << " " << chroma << " " << tone);
        EXPECT_DOUBLE_EQ(back.tone(), lstarFromArgb(argb));
        // 8-bit channels limit how close the tone can be.
        EXPECT_NEAR(back.tone(), tone, 0.5);
        if (chroma == 0) {
          // No chroma asked: an sRGB grey (whose CAM16 chroma is small but not 0).
          EXPECT_EQ((argb >> 16) & 0xFF, argb & 0xFF);
          EXPECT_EQ((argb >> 8) & 0xFF, argb & 0xFF);
        } else {
          EXPECT_LE(back.chroma(), chroma + 1.5);
        }
      }
    }
  }
}

TEST(HctTest, SolvingKeepsHueAndReachableChroma) {
  // A colour's own hue, chroma and tone give the colour back.
  for (Argb argb : {0xFF4E62C4u, 0xFFF44336u, 0xFF009688u, 0xFFFFEB3Bu, 0xFF795548u}) {
    Hct hct = Hct::fromArgb(argb);
    Argb solved = Hct::solve(hct.hue(), hct.chroma(), hct.tone());
    SCOPED_TRACE(argb);
    for (int shift : {16, 8, 0}) {
      EXPECT_LE(std::abs(int((solved >> shift) & 0xFF) - int((argb >> shift) & 0xFF)), 1);
    }
  }
  // Asked for more chroma than sRGB holds, the hue stays.
  Hct capped = Hct::fromArgb(Hct::solve(282.788, 200.0, 50.0));
  EXPECT_NEAR(capped.hue(), 282.788, 1.0);
  EXPECT_GT(capped.chroma(), 50.0);
}

TEST(HctTest, TonalPaletteOfBlueMatchesTheMaterialTones) {
  Hct blue = Hct::fromArgb(0xFF0000FF);
  TonalPalette palette(blue.hue(), blue.chroma());
  const std::pair<int, Argb> tones[] = {
      {100, 0xFFFFFFFF}, {95, 0xFFF1EFFF}, {90, 0xFFE0E0FF}, {80, 0xFFBEC2FF},
      {70, 0xFF9DA3FF},  {60, 0xFF7C84FF}, {50, 0xFF5A64FF}, {40, 0xFF343DFF},
      {30, 0xFF0000EF},  {20, 0xFF0001AC}, {10, 0xFF00006E}, {0, 0xFF000000},
  };
  for (auto [tone, expected] : tones) {
    Argb actual = palette.tone(tone);
    SCOPED_TRACE(tone);
    for (int shift : {16, 8, 0}) {
      EXPECT_LE(std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)), 2)
          << std::hex << actual;
    }
  }
}

}  // namespace
}  // namespace qv::theme
