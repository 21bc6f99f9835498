/*
 * Computes the sizes, paddings and colours that pages share, as plain functions of their arguments
 * with no state kept. ContentBounds centres the column and pageContentPadding builds on its
 * margins; backgroundGradient and tintedSurface take their colours from a ColorScheme and set the
 * opacity through withAlpha.
 */
#include "shell/theme/layout_metrics.hpp"

#include <algorithm>
#include <cmath>

namespace qv::theme {
namespace {

// Material 3's surface-tint opacity at elevation 3.
constexpr double kElevation3TintOpacity = 0.08;

constexpr double kMidStop = 0.32;
constexpr double kPrimaryStopAlpha = 0.1;
constexpr double kSurfaceStopAlphaDark = 0.06;
constexpr double kSurfaceStopAlphaLight = 0.04;
constexpr double kSecondaryStopAlphaDark = 0.03;
constexpr double kSecondaryStopAlphaLight = 0.02;

}  // namespace

ContentBounds::ContentBounds(double availableWidth, const Insets& insets) {
  double usable = std::isfinite(availableWidth)
                      ? std::max(0.0, availableWidth - insets.left - insets.right)
                      : kMaxContentWidth;
  // For a width of 800 with a left inset of 20, usable is 780, the column 500 and the spare 140 a
  // side, so the margins are 160 and 140.
  contentWidth = std::min(usable, kMaxContentWidth);
  double spare = std::max(0.0, (usable - contentWidth) / 2.0);
  leftMargin = insets.left + spare;
  rightMargin = insets.right + spare;
}

Insets pageContentPadding(const ContentBounds& bounds, double extra, double minSide, double top,
                          double bottom) {
  return Insets{std::max(bounds.leftMargin, minSide) + extra, top,
                std::max(bounds.rightMargin, minSide) + extra, bottom};
}

Insets sideInsets(const Insets& window, bool rightToLeft) {
  return rightToLeft ? Insets{window.left, 0, 0, 0} : Insets{0, 0, window.right, 0};
}

BottomBarMetrics BottomBarMetrics::compute(double titleLineHeight, double keyboardInset,
                                           double bottomInset) {
  BottomBarMetrics metrics;
  metrics.barHeight =
      std::max(kMinBottomBarHeight, std::ceil(titleLineHeight) + kBottomBarTextPadding);
  // A keyboard taller than the bottom inset replaces it, so only the small padding remains;
  // otherwise the inset counts, with 16 as the least.
  metrics.bottomPadding = keyboardInset > bottomInset ? kBottomPaddingWithKeyboard
                                                      : std::max(bottomInset, kMinBottomPadding);
  return metrics;
}

BackgroundGradient backgroundGradient(const ColorScheme& scheme, double width, double height,
                                      bool rightToLeft) {
  bool dark = scheme.brightness == Brightness::dark;
  // On screen y grows downwards, so a positive angle turns clockwise.
  double angle = rightToLeft ? kGradientTurn : -kGradientTurn;
  double cx = width / 2.0;
  double cy = height / 2.0;
  double half = height / 2.0;
  // In a left-to-right box of 100 x 200 the line runs from about (24.1, 3.4) to (75.9, 196.6).
  BackgroundGradient gradient;
  // (0, -half) and (0, +half) about the centre, turned by `angle`.
  gradient.x1 = cx + half * std::sin(angle);
  gradient.y1 = cy - half * std::cos(angle);
  gradient.x2 = cx - half * std::sin(angle);
  gradient.y2 = cy + half * std::cos(angle);
  gradient.stops = {
      GradientStop{0.0, withAlpha(scheme.primary, kPrimaryStopAlpha)},
      GradientStop{kMidStop, withAlpha(scheme.surface,
                                       dark ? kSurfaceStopAlphaDark : kSurfaceStopAlphaLight)},
      GradientStop{1.0, withAlpha(scheme.secondary,
                                  dark ? kSecondaryStopAlphaDark : kSecondaryStopAlphaLight)},
  };
  return gradient;
}

Argb withAlpha(Argb color, double alpha) {
  // 0.08 becomes 20 (20.4 rounded), and an alpha outside 0 to 1 is clamped so that it cannot
  // overflow the top byte.
  auto a = static_cast<Argb>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
  return (a << 24) | (color & 0x00FFFFFFu);
}

Argb alphaBlend(Argb over, Argb under) {
  double alpha = ((over >> 24) & 0xFF) / 255.0;
  auto channel = [&](int shift) {
    double top = (over >> shift) & 0xFF;
    double bottom = (under >> shift) & 0xFF;
    // Black at alpha 20 over white gives 255 * 235 / 255 = 235 per channel; the alpha of `under`
    // is ignored.
    return static_cast<Argb>(std::lround(top * alpha + bottom * (1.0 - alpha))) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

Argb tintedSurface(const ColorScheme& scheme) {
  return alphaBlend(withAlpha(scheme.surfaceTint, kElevation3TintOpacity), scheme.surface);
}

}  // namespace qv::theme
