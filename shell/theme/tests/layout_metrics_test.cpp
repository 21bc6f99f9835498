/*
 * Checks the layout arithmetic with plain numbers and no window: column width and margins, page
 * padding, side insets, bottom bar size, the background gradient and the tinted surface. Content
 * bounds feed the page padding, and colour schemes feed the gradient and tint. Most cases are
 * worked examples at a limit, such as a width just above the column's maximum or insets wider than
 * the window.
 */
#include "shell/theme/layout_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::theme {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Insets come off first, the column takes at most 500, and the rest is split evenly. For 800 with
// insets 20 and 30: 750 remain, 250 are spare, so the margins are 20 + 125 = 145 and 30 + 125 =
// 155. Infinite and NaN widths must still give finite results.
TEST(ContentBoundsTest, Table) {
  const struct {
    double width;
    Insets insets;
    double contentWidth, leftMargin, rightMargin;
  } cases[] = {
      {500, {}, 500, 0, 0},
      {501, {}, 500, 0.5, 0.5},
      {1000, {}, 500, 250, 250},
      {320, {}, 320, 0, 0},
      {100, {80, 0, 60, 0}, 0, 80, 60},  // insets wider than the width
      {800, {20, 0, 30, 0}, 500, 145, 155},
      {kInf, {10, 0, 20, 0}, 500, 10, 20},  // unbounded: the column alone
      {std::nan(""), {}, 500, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    ContentBounds bounds(c.width, c.insets);
    EXPECT_DOUBLE_EQ(bounds.contentWidth, c.contentWidth);
    EXPECT_DOUBLE_EQ(bounds.leftMargin, c.leftMargin);
    EXPECT_DOUBLE_EQ(bounds.rightMargin, c.rightMargin);
  }
}

TEST(PageContentPaddingTest, LargerOfMarginAndMinSidePlusExtra) {
  ContentBounds wide(1000);
  ContentBounds narrow(320);
  // Insets run left, top, right, bottom. The margin of (1000 - 500) / 2 = 250 plus the extra 16
  // gives 266.
  EXPECT_EQ(pageContentPadding(wide, 16), (Insets{266, 0, 266, 0}));
  EXPECT_EQ(pageContentPadding(narrow, 0, 16, 8, 24), (Insets{16, 8, 16, 24}));
  // There is no margin at 320, so the minimum side of 16 applies and the extra 16 is added on top,
  // giving 32.
  EXPECT_EQ(pageContentPadding(narrow, 16, 16), (Insets{32, 0, 32, 0}));
  // Each side is decided alone: left is the larger of 80 and 70, right the larger of 60 and 70.
  EXPECT_EQ(pageContentPadding(ContentBounds(100, {80, 0, 60, 0}), 0, 70), (Insets{80, 0, 70, 0}));
}

// Trailing means right for left-to-right text and left for right-to-left; the other three sides
// come back as zero.
TEST(SideInsetsTest, TrailingSideOnly) {
  Insets window{10, 20, 30, 40};
  EXPECT_EQ(sideInsets(window, false), (Insets{0, 0, 30, 0}));
  EXPECT_EQ(sideInsets(window, true), (Insets{10, 0, 0, 0}));
}

// The height is the rounded-up line plus 32, at least 48: 29.3 gives 30 + 32 = 62. The padding is
// 8 when the keyboard inset exceeds the system inset, otherwise the system inset but at least 16.
TEST(BottomBarMetricsTest, Table) {
  const struct {
    double line, keyboard, bottom;
    double height, padding;
  } cases[] = {
      {0, 0, 0, 48, 16},                            // never below 48
      {10, 0, 0, 48, 16},   {16.01, 0, 0, 49, 16},  // rounded up before the 32 is added
      {29.3, 0, 0, 62, 16},                         // large text grows the bar
      {20, 300, 34, 52, 8},                         // keyboard up
      {20, 0, 34, 52, 34},                          // system inset above the minimum
      {20, 20, 34, 52, 34},  // a keyboard inset below the system inset counts as none
      {20, 0, 4, 52, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    BottomBarMetrics metrics = BottomBarMetrics::compute(c.line, c.keyboard, c.bottom);
    EXPECT_DOUBLE_EQ(metrics.barHeight, c.height);
    EXPECT_DOUBLE_EQ(metrics.bottomPadding, c.padding);
  }
}

TEST(BackgroundGradientTest, TurnsBySideAndFadesByBrightness) {
  ColorScheme light = schemeFromSeed(0xFF4E62C4, Brightness::light);
  ColorScheme dark = schemeFromSeed(0xFF4E62C4, Brightness::dark);
  BackgroundGradient ltr = backgroundGradient(light, 100, 200, false);
  BackgroundGradient rtl = backgroundGradient(light, 100, 200, true);
  // Top centre turned anticlockwise (to the left) for left-to-right text, clockwise for
  // right-to-left; the axis keeps its length and centre.
  EXPECT_NEAR(ltr.x1, 50 - 100 * std::sin(kGradientTurn), 1e-9);
  // For a 100 by 200 area the centre is (50, 100) and half the axis is 100, half the height; the
  // start point is that radius turned from straight up.
  EXPECT_NEAR(ltr.y1, 100 - 100 * std::cos(kGradientTurn), 1e-9);
  EXPECT_NEAR(rtl.x1, 50 + 100 * std::sin(kGradientTurn), 1e-9);
  // The end point mirrors the start through the centre, so the two coordinates add up to the width
  // and, below, the height.
  EXPECT_NEAR(ltr.x2, 100 - ltr.x1, 1e-9);
  EXPECT_NEAR(ltr.y2, 200 - ltr.y1, 1e-9);
  EXPECT_NEAR(std::hypot(ltr.x2 - ltr.x1, ltr.y2 - ltr.y1), 200, 1e-9);

  // Alpha is stored as a rounded byte: 0.04 * 255 = 10.2 gives 10, and 0.03 * 255 = 7.65 gives 8,
  // where cutting off would give 7.
  auto alpha = [](Argb argb) { return static_cast<int>(argb >> 24); };
  BackgroundGradient darkGradient = backgroundGradient(dark, 100, 200, false);
  EXPECT_EQ(ltr.stops[0].position, 0.0);
  EXPECT_EQ(ltr.stops[1].position, 0.32);
  EXPECT_EQ(ltr.stops[2].position, 1.0);
  EXPECT_EQ(ltr.stops[0].color, withAlpha(light.primary, 0.1));
  EXPECT_EQ(alpha(ltr.stops[1].color), 10);           // 0.04
  EXPECT_EQ(alpha(ltr.stops[2].color), 5);            // 0.02
  EXPECT_EQ(alpha(darkGradient.stops[1].color), 15);  // 0.06
  EXPECT_EQ(alpha(darkGradient.stops[2].color), 8);   // 0.03
  EXPECT_EQ(darkGradient.stops[2].color & 0xFFFFFF, dark.secondary & 0xFFFFFF);
}

TEST(TintedSurfaceTest, EightPercentOfTheTintOverTheSurface) {
  // Half alpha rounds from 127.5 up to 128, so white over black gives 0x80 in each channel and an
  // opaque result.
  EXPECT_EQ(alphaBlend(withAlpha(0xFFFFFFFF, 0.5), 0xFF000000), 0xFF808080u);
  ColorScheme scheme = schemeFromSeed(0xFFF44336, Brightness::light);
  Argb tinted = tintedSurface(scheme);
  EXPECT_EQ(tinted, alphaBlend(withAlpha(scheme.surfaceTint, 0.08), scheme.surface));
  EXPECT_NE(tinted, scheme.surface);
}

}  // namespace
}  // namespace qv::theme
