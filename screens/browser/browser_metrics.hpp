#pragma once
// The browser's layout arithmetic that keyboard steps and reveals rely on: grid columns,
// page steps, the estimated offset of an entry that is not built yet, and the duration of
// the scroll that brings a built one into view.

#include <optional>

namespace qv::screens {

inline constexpr double kGridTileExtent = 220;
inline constexpr double kGridColumnSlack = 110 + 1;
inline constexpr double kDesktopGridMargin = 10;
inline constexpr int kMinGridColumns = 2;
inline constexpr double kListRowExtent = 48;
inline constexpr double kGridRowExtent = 180;
inline constexpr int kUnscrolledListPageStep = 8;
inline constexpr int kUnscrolledGridPageRows = 3;
inline constexpr double kRevealAlignment = 0.25;
inline constexpr int kRevealBaseMs = 350;
inline constexpr int kRevealMaxMs = 900;
inline constexpr double kRevealMsPerViewport = 140;

struct WindowMetrics {
  double width = 0;
  double insetLeft = 0;
  double insetRight = 0;
};

int gridColumnCount(const WindowMetrics& window, double sideMargin = kDesktopGridMargin);

// Positions moved by Page Up and Page Down; `viewportHeight` is absent before the list has a
// scroll position.
int pageStep(bool gridView, int columns, std::optional<double> viewportHeight);

// Offset that roughly shows the entry at `index` of `count` visible ones.
double estimatedRevealOffset(int index, int count, double maxExtent, bool gridView, int columns);

// Duration of the scroll over `distance`; absent viewport height means no scroll position.
int revealDurationMs(double distance, std::optional<double> viewportHeight);

}  // namespace qv::screens
