/*
 * Computes grid columns, page steps, and the target and duration of reveal scrolls from plain
 * numbers, without touching a view.
 */
#include "screens/browser/browser_metrics.hpp"

#include <algorithm>
#include <cmath>

namespace qv::screens {

int gridColumnCount(const WindowMetrics& window, double sideMargin) {
  // A width of 1000 without insets and with margins of 10 gives 1000 - 20 + 111 = 1091, which
  // holds 4 tiles of 220.
  const double usable =
      window.width - window.insetLeft - window.insetRight - 2 * sideMargin + kGridColumnSlack;
  return std::max(kMinGridColumns, static_cast<int>(std::floor(usable / kGridTileExtent)));
}

int pageStep(bool gridView, int columns, std::optional<double> viewportHeight) {
  if (!viewportHeight)
    return gridView ? kUnscrolledGridPageRows * columns : kUnscrolledListPageStep;
  const double rowExtent = gridView ? kGridRowExtent : kListRowExtent;
  const int rows = std::max(1, static_cast<int>(std::floor(*viewportHeight / rowExtent)));
  return gridView ? rows * columns : rows;
}

double estimatedRevealOffset(int index, int count, double maxExtent, bool gridView, int columns) {
  if (count <= 1 || maxExtent <= 0) return 0;
  if (!gridView) return maxExtent * index / (count - 1);
  // Rounds up: 10 entries in 4 columns make 3 rows, so index 5 in row 1 lands at half of
  // maxExtent.
  const int rows = (count + columns - 1) / columns;
  return maxExtent * (index / columns) / std::max(rows - 1, 1);
}

int revealDurationMs(double distance, std::optional<double> viewportHeight) {
  if (!viewportHeight) return kRevealBaseMs;
  const double height = *viewportHeight < 1 ? 1 : *viewportHeight;
  // Two viewports of distance take 350 + 280 = 630 ms.
  const long ms = std::lround(kRevealBaseMs + kRevealMsPerViewport * std::abs(distance) / height);
  return static_cast<int>(std::clamp<long>(ms, kRevealBaseMs, kRevealMaxMs));
}

}  // namespace qv::screens
