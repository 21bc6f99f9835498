#pragma once
// Layout metrics every page shares: the centred content column, the padding of a page's
// scrolling content, the bottom bar's sizes and the turned background gradient.

#include <array>

#include "shell/theme/color_scheme.hpp"

namespace qv::theme {

inline constexpr double kMaxContentWidth = 500.0;
inline constexpr double kMinBottomBarHeight = 48.0;
// Space added to the laid-out title line to make the bar's height.
inline constexpr double kBottomBarTextPadding = 32.0;
inline constexpr double kBottomPaddingWithKeyboard = 8.0;
inline constexpr double kMinBottomPadding = 16.0;
inline constexpr double kGradientTurn = 0.2617993877991494;  // 15 degrees, in radians

struct Insets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool operator==(const Insets&) const = default;
};

struct ContentBounds {
  double contentWidth = 0;
  double leftMargin = 0;
  double rightMargin = 0;

  // An infinite or NaN width counts as unbounded: the column is then 500 wide.
  ContentBounds(double availableWidth, const Insets& insets = {});
  ContentBounds() = default;
  bool operator==(const ContentBounds&) const = default;
};

// Left and right: the larger of the margin and `minSide`, plus `extra`.
Insets pageContentPadding(const ContentBounds& bounds, double extra, double minSide = 0,
                          double top = 0, double bottom = 0);

// The window's system insets on the trailing side only.
Insets sideInsets(const Insets& window, bool rightToLeft);

struct BottomBarMetrics {
  double barHeight = kMinBottomBarHeight;
  double bottomPadding = kMinBottomPadding;

  // `titleLineHeight`: the height of "Ag" laid out on one line in the title-sized style at
  // the current text scale.
  static BottomBarMetrics compute(double titleLineHeight, double keyboardInset, double bottomInset);
  bool operator==(const BottomBarMetrics&) const = default;
};

struct GradientStop {
  double position = 0;
  Argb color = 0;
  bool operator==(const GradientStop&) const = default;
};

// A linear gradient from `start` to `end` (in the painted box's own coordinates).
struct BackgroundGradient {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::array<GradientStop, 3> stops;
  bool operator==(const BackgroundGradient&) const = default;
};

// The page gradient for a box of width x height: top centre to bottom centre, turned about the
// centre by 15 degrees (clockwise for right-to-left text, anticlockwise otherwise).
BackgroundGradient backgroundGradient(const ColorScheme& scheme, double width, double height,
                                      bool rightToLeft);

// `color` with its alpha replaced.
Argb withAlpha(Argb color, double alpha);
// `over` composited onto the opaque `under`, by `over`'s alpha.
Argb alphaBlend(Argb over, Argb under);
// Surface with the surface tint laid over it as Material 3 does at elevation 3.
Argb tintedSurface(const ColorScheme& scheme);

}  // namespace qv::theme
