#pragma once
// The date-time of records: an instant with microsecond precision plus a flag saying
// whether it is shown in UTC or in the local time zone. The flag only affects the text
// form; two values of the same instant are equal whatever their flag, so a local time
// that travelled through JSON (always written as UTC) still equals the original.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class DateTime {
 public:
  // Instants are limited to 100,000,000 days either side of the epoch, as in the wire
  // format's origin; anything further is rejected when decoding.
  static constexpr std::int64_t kMaxMicroseconds = 8'640'000'000'000'000'000;

  constexpr DateTime() = default;
  // Throws std::out_of_range outside +-kMaxMicroseconds.
  static DateTime fromMicroseconds(std::int64_t microsecondsSinceEpoch, bool isUtc);
  static DateTime fromMilliseconds(std::int64_t millisecondsSinceEpoch, bool isUtc);
  static DateTime now();  // local
  static DateTime nowUtc();

  // ISO-8601 with a date and optionally a time and a zone ("Z", "+02:00", "-0500"); without
  // a zone the text is local time. Returns nothing for text that is not such a date or
  // lies outside the range.
  static std::optional<DateTime> parse(std::string_view text);

  std::int64_t microsecondsSinceEpoch() const { return micros_; }
  std::int64_t millisecondsSinceEpoch() const;  // rounded towards the past
  bool isUtc() const { return isUtc_; }
  DateTime toUtc() const { return DateTime(micros_, true); }
  DateTime toLocal() const { return DateTime(micros_, false); }

  // The JSON form: UTC, "2024-05-01T08:30:00.250Z", with three more digits only when the
  // microseconds are not zero.
  std::string toIso8601() const;
  // The text form: "2024-05-01 08:30:00.250Z" for UTC, the same without "Z" in local time.
  std::string toString() const;

  friend bool operator==(const DateTime& a, const DateTime& b) { return a.micros_ == b.micros_; }
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
    return a.micros_ <=> b.micros_;
  }

 private:
  constexpr DateTime(std::int64_t micros, bool isUtc) : micros_(micros), isUtc_(isUtc) {}

  std::int64_t micros_ = 0;
  bool isUtc_ = true;
};

std::ostream& operator<<(std::ostream& out, const DateTime& value);

}  // namespace qv
