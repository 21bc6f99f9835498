#pragma once
// The Material 3 type scale: X(role, size, line height, weight, letter spacing), sizes in
// logical pixels, weights on the 100-900 scale.

#define QV_TYPE_SCALE(X)              \
  X(displayLarge, 57, 64, 400, -0.25) \
  X(displayMedium, 45, 52, 400, 0.0)  \
  X(displaySmall, 36, 44, 400, 0.0)   \
  X(headlineLarge, 32, 40, 400, 0.0)  \
  X(headlineMedium, 28, 36, 400, 0.0) \
  X(headlineSmall, 24, 32, 400, 0.0)  \
  X(titleLarge, 22, 28, 400, 0.0)     \
  X(titleMedium, 16, 24, 500, 0.15)   \
  X(titleSmall, 14, 20, 500, 0.1)     \
  X(bodyLarge, 16, 24, 400, 0.5)      \
  X(bodyMedium, 14, 20, 400, 0.25)    \
  X(bodySmall, 12, 16, 400, 0.4)      \
  X(labelLarge, 14, 20, 500, 0.1)     \
  X(labelMedium, 12, 16, 500, 0.5)    \
  X(labelSmall, 11, 16, 500, 0.5)

namespace qv::theme {

struct TextStyleSpec {
  double size;
  double lineHeight;
  int weight;
  double letterSpacing;
};

namespace typescale {
#define QV_TYPE_SPEC(role, size, line, weight, spacing) \
  inline constexpr TextStyleSpec role{size, line, weight, spacing};
QV_TYPE_SCALE(QV_TYPE_SPEC)
#undef QV_TYPE_SPEC
}  // namespace typescale

// Derived styles of the pages.
inline constexpr int kCardTitleWeight = 700;
inline constexpr double kBodyTextLineHeightFactor = 1.45;
// The title-sized style's size when title large gives none.
inline constexpr double kFallbackTitleSize = 22.0;

}  // namespace qv::theme
