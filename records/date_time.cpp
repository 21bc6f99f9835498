/*
 * Converts between microseconds since the epoch, calendar fields and ISO-8601 text. Parsing scans
 * the text into fields, turns them into a day number and a wall time, then subtracts the zone
 * offset to reach the instant; formatting goes the other way through civilFromMicros and
 * formatCivil. An instant carries no zone, so the local offset is looked up only when text without
 * a zone is parsed or a local value is printed. Division rounds down throughout the calendar code
 * so that times before 1970 land on the right day.
 */
#include "records/date_time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <stdexcept>

namespace qv {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
constexpr int kMaxFourDigitYear = 9999;
// Beyond the instant range anyway; keeps the arithmetic below clear of overflow.
constexpr std::int64_t kMaxParsedYear = 280'000;

// Rounds towards minus infinity, where plain division rounds towards zero: floorDiv(-1, 1000) is
// -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Proleptic Gregorian calendar conversions (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its very end, where it shifts no other month.
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0 for 1 March; 1 January gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 moves day 0 from 1 March of year 0 to 1
  // January 1970. For that date era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
  std::int64_t micros;  // within the second
};

// The inverse of daysFromCivil, plus the time of day. For -1, days is -1 and inDay is 86399999999,
// which gives 1969-12-31 23:59:59.999999.
Civil civilFromMicros(std::int64_t micros) {
  const std::int64_t days = floorDiv(micros, kMicrosPerDay);
  const std::int64_t inDay = micros - days * kMicrosPerDay;
  const std::int64_t z = days + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365; the last term keeps the final day of a
  // 400-year era in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 and 11 are January and February, and the next line gives
  // those back the year that the March count took away.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  const std::int64_t seconds = inDay / kMicrosPerSecond;
  return Civil{y,
               m,
               d,
               static_cast<unsigned>(seconds / 3600),
               static_cast<unsigned>(seconds / 60 % 60),
               static_cast<unsigned>(seconds % 60),
               inDay % kMicrosPerSecond};
}

bool isLeap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, because it indexes the table unchecked.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Offset of the local time zone from UTC at an instant, in seconds.
std::int64_t localOffsetSeconds(std::int64_t micros) {
  const auto seconds = static_cast<std::time_t>(floorDiv(micros, kMicrosPerSecond));
  std::tm local{};
  // An instant the system cannot convert is treated as UTC.
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

bool inRange(std::int64_t micros) {
  return micros >= -DateTime::kMaxMicroseconds && micros <= DateTime::kMaxMicroseconds;
}

std::string formatCivil(const Civil& c, char separator, bool utc) {
  char year[24];
  if (c.year >= 0 && c.year <= kMaxFourDigitYear) {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(c.year));
  } else {
    // Years outside 0 to 9999 get a sign and at least six digits, such as -000005, which is the
    // signed form parse reads.
    std::snprintf(year, sizeof year, "%c%06lld", c.year < 0 ? '-' : '+',
                  static_cast<long long>(c.year < 0 ? -c.year : c.year));
  }
  char rest[64];
  const auto millis = static_cast<int>(c.micros / 1000);
  const auto micros = static_cast<int>(c.micros % 1000);
  if (micros != 0) {
    std::snprintf(rest, sizeof rest, "-%02u-%02u%c%02u:%02u:%02u.%03d%03d", c.month, c.day,
                  separator, c.hour, c.minute, c.second, millis, micros);
  } else {
    std::snprintf(rest, sizeof rest, "-%02u-%02u%c%02u:%02u:%02u.%03d", c.month, c.day, separator,
                  c.hour, c.minute, c.second, millis);
  }
  std::string text = year;
  text += rest;
  if (utc) text += 'Z';
  return text;
}

// A cursor over the text that moves only forwards. A failed digits call may already have consumed
// some characters, so a caller has to give up on the text instead of trying another form.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  bool peek(char c) const { return !done() && text_[pos_] == c; }
  bool accept(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  bool peekDigit() const { return !done() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  // Exactly `count` digits.
  std::optional<std::int64_t> digits(int count) {
    std::int64_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (!peekDigit()) return std::nullopt;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  // One or more digits; the first six count as microseconds, the others are dropped.
  std::optional<std::int64_t> fraction() {
    if (!peekDigit()) return std::nullopt;
    std::int64_t value = 0;
    int used = 0;
    while (peekDigit()) {
      // Later digits are skipped without being added, so a long fraction cannot overflow the
      // value.
      if (used < 6) {
        value = value * 10 + (text_[pos_] - '0');
        ++used;
      }
      ++pos_;
    }
    // Pads short fractions to microseconds: ".25" is read as 25 and becomes 250000.
    for (; used < 6; ++used) value *= 10;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

DateTime DateTime::fromMicroseconds(std::int64_t microsecondsSinceEpoch, bool isUtc) {
  if (!inRange(microsecondsSinceEpoch)) throw std::out_of_range("date-time out of range");
  return DateTime(microsecondsSinceEpoch, isUtc);
}

DateTime DateTime::fromMilliseconds(std::int64_t millisecondsSinceEpoch, bool isUtc) {
  constexpr std::int64_t kMaxMillis = kMaxMicroseconds / 1000;
  // Checked before the multiplication below, which could overflow for a large argument.
  if (millisecondsSinceEpoch < -kMaxMillis || millisecondsSinceEpoch > kMaxMillis) {
    throw std::out_of_range("date-time out of range");
  }
  return DateTime(millisecondsSinceEpoch * 1000, isUtc);
}

DateTime DateTime::now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return DateTime(std::chrono::duration_cast<std::chrono::microseconds>(since).count(), false);
}

DateTime DateTime::nowUtc() {
  return now().toUtc();
}

std::int64_t DateTime::millisecondsSinceEpoch() const {
  return floorDiv(micros_, 1000);
}

std::optional<DateTime> DateTime::parse(std::string_view text) {
  Scanner in(text);
  std::int64_t year = 0;
  if (in.peek('+') || in.peek('-')) {
    // One of the two signs is known to be there. A minus is consumed by the first call; otherwise
    // the second consumes the plus and yields false.
    const bool negative = in.accept('-') || !in.accept('+');
    auto y = in.digits(6);
    if (!y) return std::nullopt;
    year = negative ? -*y : *y;
    if (year > kMaxParsedYear || year < -kMaxParsedYear) return std::nullopt;
  } else {
    auto y = in.digits(4);
    if (!y) return std::nullopt;
    year = *y;
  }
  if (!in.accept('-')) return std::nullopt;
  auto month = in.digits(2);
  if (!month || !in.accept('-')) return std::nullopt;
  auto day = in.digits(2);
  // The month is checked before daysInMonth is called, and the short-circuit keeps a bad month
  // from indexing its table.
  if (!day || *month < 1 || *month > 12 || *day < 1 ||
      *day > daysInMonth(year, static_cast<unsigned>(*month))) {
    return std::nullopt;
  }

  std::int64_t hour = 0, minute = 0, second = 0, micros = 0;
  // A date alone means midnight. Minutes, seconds and the fraction may each be left out, but only
  // from the right, so "T08" is accepted.
  if (in.accept('T') || in.accept('t') || in.accept(' ')) {
    auto h = in.digits(2);
    if (!h) return std::nullopt;
    hour = *h;
    if (in.accept(':')) {
      auto m = in.digits(2);
      if (!m) return std::nullopt;
      minute = *m;
      if (in.accept(':')) {
        auto s = in.digits(2);
        if (!s) return std::nullopt;
        second = *s;
        if (in.accept('.') || in.accept(',')) {
          auto f = in.fraction();
          if (!f) return std::nullopt;
          micros = *f;
        }
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }

  bool zoned = false;
  std::int64_t offsetSeconds = 0;
  if (in.accept('Z') || in.accept('z')) {
    zoned = true;
  } else if (in.peek('+') || in.peek('-')) {
    const bool negative = in.accept('-') || !in.accept('+');
    auto h = in.digits(2);
    if (!h) return std::nullopt;
    std::int64_t m = 0;
    const bool colon = in.accept(':');
    // Accepts "+02", "+0200" and "+02:00"; once a colon is read, the minutes are required.
    if (colon || in.peekDigit()) {
      auto mm = in.digits(2);
      if (!mm) return std::nullopt;
      m = *mm;
    }
    if (*h > 23 || m > 59) return std::nullopt;
    zoned = true;
    offsetSeconds = (negative ? -1 : 1) * (*h * 3600 + m * 60);
  }
  if (!in.done()) return std::nullopt;

  const std::int64_t days =
      daysFromCivil(year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  const std::int64_t wall =
      days * kMicrosPerDay + (hour * 3600 + minute * 60 + second) * kMicrosPerSecond + micros;
  std::int64_t instant = 0;
  if (zoned) {
    // An offset ahead of UTC is subtracted: 10:00+02:00 is 08:00 UTC.
    instant = wall - offsetSeconds * kMicrosPerSecond;
  } else {
    // The offset depends on the instant; two rounds settle it except inside a DST gap.
    std::int64_t guess = wall - localOffsetSeconds(wall) * kMicrosPerSecond;
    // Take a zone that falls back from +2 to +1 at 01:00 UTC. Wall time 01:30 that day first finds
    // +1 and guesses 00:30 UTC, where +2 still holds, so this round gives 23:30 UTC the day
    // before, the right instant.
    instant = wall - localOffsetSeconds(guess) * kMicrosPerSecond;
  }
  if (!inRange(instant)) return std::nullopt;
  // A value with any explicit zone is flagged as UTC; the offset it was written with is not kept.
  return DateTime(instant, zoned);
}

std::string DateTime::toIso8601() const {
  return formatCivil(civilFromMicros(micros_), 'T', true);
}

std::string DateTime::toString() const {
  if (isUtc_) return formatCivil(civilFromMicros(micros_), ' ', true);
  // Shifting the instant by the offset makes the UTC calendar conversion yield local wall time.
  return formatCivil(civilFromMicros(micros_ + localOffsetSeconds(micros_) * kMicrosPerSecond), ' ',
                     false);
}

std::ostream& operator<<(std::ostream& out, const DateTime& value) {
  return out << value.toString();
}

}  // namespace qv
