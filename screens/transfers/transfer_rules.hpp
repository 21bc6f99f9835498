#pragma once
// The rules of the transfer views that need no Qt: the progress card's fraction, counter and
// time left, an upload item's fraction and percentage, the grid's columns and the size texts.

#include <cstdint>
#include <optional>
#include <string>

#include "records/enums.hpp"

namespace qv::screens {

// The summary of a running transfer session, computed by the card's user on every change.
struct TransferProgress {
  std::int64_t totalBytes = 0;
  std::int64_t doneBytes = 0;
  std::int64_t doneBytesForEstimate = 0;
  int fileCount = 0;
  int finishedCount = 0;
  int activeCount = 0;
  std::optional<std::int64_t> startedAtMs;
  std::string currentName;
  TransferDirection direction = TransferDirection::upload;
  bool operator==(const TransferProgress&) const = default;
};

// No estimate while the session is this young.
inline constexpr std::int64_t kTimeLeftQuietMs = 2999;
// A nearly stalled transfer would give an estimate of centuries; the text stops here.
inline constexpr std::int64_t kTimeLeftMaxHours = 9999;

struct TimeLeft {
  enum class Unit { seconds, minutes, hours };
  Unit unit = Unit::seconds;
  std::int64_t count = 0;
  bool operator==(const TimeLeft&) const = default;
};

// Bytes when the session has any, else finished files; 0 without files.
double transferFraction(const TransferProgress& progress);
// The files counted as started or done, never more than the session holds.
int transferCounterValue(const TransferProgress& progress);
// The estimate at wall-clock `nowMs`; none while young, without a rate or without files.
std::optional<TimeLeft> transferTimeLeft(const TransferProgress& progress, std::int64_t nowMs);

// A fraction in 0..1 as a whole percentage, halves away from zero.
int percentOf(double fraction);
// An upload item's fraction: an empty file counts as done once uploaded.
double uploadItemFraction(std::int64_t size, std::int64_t bytesSent, bool uploaded);

// Gutter of the upload grid on each side on desktop computers.
inline constexpr double kUploadGridGutter = 10;
inline constexpr double kUploadGridCell = 220;
inline constexpr double kUploadGridSlack = 111;
// Columns of the upload grid for a window this wide (insets already taken off).
int uploadGridColumns(double windowWidth);

// "—" without a size, "512 B", "1.50 KB", "12.3 MB" ...
std::string transferSizeText(std::optional<std::int64_t> bytes);

}  // namespace qv::screens
