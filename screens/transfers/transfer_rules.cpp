/*
 * Pure calculations behind the transfer views: each function works from its arguments alone and
 * keeps no state. The session functions share one summary, and most results are clamped so that
 * inconsistent figures still give something that can be shown.
 */
#include "screens/transfers/transfer_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "screens/common/byte_size.hpp"

namespace qv::screens {

double transferFraction(const TransferProgress& progress) {
  if (progress.totalBytes > 0) {
    return std::clamp(
        static_cast<double>(progress.doneBytes) / static_cast<double>(progress.totalBytes), 0.0,
        1.0);
  }
  if (progress.fileCount > 0) {
    return std::clamp(static_cast<double>(progress.finishedCount) / progress.fileCount, 0.0, 1.0);
  }
  return 0;
}

int transferCounterValue(const TransferProgress& progress) {
  // Added in 64 bits so that two large int counts cannot overflow before the clamp.
  const std::int64_t started =
      static_cast<std::int64_t>(progress.finishedCount) + progress.activeCount;
  return static_cast<int>(std::clamp<std::int64_t>(started, 0, progress.fileCount));
}

std::optional<TimeLeft> transferTimeLeft(const TransferProgress& progress, std::int64_t nowMs) {
  if (progress.fileCount <= 0) return std::nullopt;
  // A wall clock set back would make this negative; zero keeps the session in its quiet period.
  const std::int64_t elapsed =
      progress.startedAtMs ? std::max<std::int64_t>(0, nowMs - *progress.startedAtMs) : 0;
  if (elapsed <= kTimeLeftQuietMs || progress.doneBytes <= 0) return std::nullopt;
  // Long double keeps bytes times milliseconds exact far beyond 64 bits.
  const long double rate = static_cast<long double>(progress.doneBytes) * 1000.0L / elapsed;
  if (rate <= 0) return std::nullopt;
  // With 4,000,000 bytes done in 8,000 ms the rate is 500,000 bytes a second; 6,000,000 bytes left
  // then give 12 seconds.
  const long double left =
      std::max<long double>(0, static_cast<long double>(progress.totalBytes) -
                                   static_cast<long double>(progress.doneBytesForEstimate));
  constexpr long double kMaxSeconds = kTimeLeftMaxHours * 3600.0L;
  const long double rawSeconds = std::min(left / rate, kMaxSeconds);
  // The cap above keeps the value within llround's range, and the floor shows one second even when
  // nothing is left.
  const std::int64_t seconds = std::max<std::int64_t>(1, std::llround(rawSeconds));
  if (seconds < 60) return TimeLeft{TimeLeft::Unit::seconds, seconds};
  // 3599 seconds still round to 60 minutes, while 5400 seconds become 2 hours.
  if (seconds > 3599) {
    return TimeLeft{TimeLeft::Unit::hours,
                    std::max<std::int64_t>(1, std::llround(seconds / 3600.0L))};
  }
  return TimeLeft{TimeLeft::Unit::minutes,
                  std::max<std::int64_t>(1, std::llround(seconds / 60.0L))};
}

int percentOf(double fraction) {
  return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

double uploadItemFraction(std::int64_t size, std::int64_t bytesSent, bool uploaded) {
  if (size <= 0) return uploaded ? 1.0 : 0.0;
  return std::clamp(static_cast<double>(bytesSent) / static_cast<double>(size), 0.0, 1.0);
}

int uploadGridColumns(double windowWidth) {
  const double available = windowWidth - 2 * kUploadGridGutter;
  // A width of 1000 leaves 980; adding the slack gives 1091, so 4 columns. The fifth appears at
  // 1009.
  const double columns = std::floor((available + kUploadGridSlack) / kUploadGridCell);
  return std::max(2, static_cast<int>(columns));
}

std::string transferSizeText(std::optional<std::int64_t> bytes) {
  return formatByteSize(bytes).toStdString();
}

}  // namespace qv::screens
