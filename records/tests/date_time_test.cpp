/*
 * Pins down how DateTime reads ISO text, prints it and compares instants. UTC cases run in
 * whatever zone the machine has, while the local-time case uses a fixture that fixes the zone for
 * the process. Several checks feed printed text back into parse, so the reader and the writer have
 * to change together.
 */
#include "records/date_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qv {
namespace {

// Runs the case in a fixed zone (UTC+1, summer time UTC+2) and restores the previous one.
class InBerlinTime : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // POSIX zone strings count westward, so CET-1 means one hour ahead of UTC. Summer time runs
    // from the last Sunday in March to the last Sunday in October. With the rule spelled out, no
    // zone database has to be installed.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library take up the changed variable; TearDown needs the same call after
    // restoring it.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

struct ParseCase {
  std::string text;
  std::optional<std::string> iso;  // expected UTC form; none when the text is refused
};

// Offsets are subtracted to reach UTC: 10:30 at +02:00 and 03:30 at -0500 are both 08:30Z.
// Fractions are cut after six digits, not rounded, so .2501239 becomes .250123. Output has three
// fraction digits, or six when the microseconds are not whole milliseconds. Out-of-range fields
// are refused instead of rolling over: February 29 is accepted in 2024 but not in 2023.
TEST(DateTime, ParsesIsoTextWithZones) {
  for (const auto& c :
       std::vector<ParseCase>{{"2024-05-01T08:30:00.250Z", "2024-05-01T08:30:00.250Z"},
                              {"2024-05-01T08:30:00Z", "2024-05-01T08:30:00.000Z"},
                              {"2024-05-01 08:30:00.250123z", "2024-05-01T08:30:00.250123Z"},
                              {"2024-05-01T08:30:00.2501239Z", "2024-05-01T08:30:00.250123Z"},
                              {"2024-05-01T10:30:00+02:00", "2024-05-01T08:30:00.000Z"},
                              {"2024-05-01T03:30:00-0500", "2024-05-01T08:30:00.000Z"},
                              {"2024-05-01T08:30Z", "2024-05-01T08:30:00.000Z"},
                              {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
                              {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
                              {"+010000-01-01T00:00:00Z", "+010000-01-01T00:00:00.000Z"},
                              {"-000001-01-01T00:00:00Z", "-000001-01-01T00:00:00.000Z"},
                              {"2023-02-29T00:00:00Z", std::nullopt},
                              {"2024-13-01T00:00:00Z", std::nullopt},
                              {"2024-05-01T24:00:00Z", std::nullopt},
                              {"2024-05-01T08:60:00Z", std::nullopt},
                              {"2024-05-01T08:30:00.Z", std::nullopt},
                              {"2024-05-01T08:30:00Zjunk", std::nullopt},
                              {"2024-5-1", std::nullopt},
                              {"", std::nullopt},
                              {"+999999-01-01T00:00:00Z", std::nullopt},
                              {"275760-09-13", std::nullopt}}) {
    const auto parsed = DateTime::parse(c.text);
    // Fatal on a mismatch, because the lines below read c.iso whenever parsing succeeded.
    ASSERT_EQ(parsed.has_value(), c.iso.has_value()) << c.text;
    if (parsed) {
      EXPECT_TRUE(parsed->isUtc()) << c.text;
      EXPECT_EQ(parsed->toIso8601(), *c.iso) << c.text;
      EXPECT_EQ(DateTime::parse(parsed->toIso8601()), parsed) << c.text;
    }
  }
}

TEST(DateTime, IsoAndTextForms) {
  const auto utc = DateTime::fromMicroseconds(1714552200250000, true);
  EXPECT_EQ(utc.toIso8601(), "2024-05-01T08:30:00.250Z");
  EXPECT_EQ(utc.toString(), "2024-05-01 08:30:00.250Z");
  const auto micros = DateTime::fromMicroseconds(1714552200250001, true);
  EXPECT_EQ(micros.toIso8601(), "2024-05-01T08:30:00.250001Z");
  const auto beforeEpoch = DateTime::fromMicroseconds(-1, true);
  EXPECT_EQ(beforeEpoch.toIso8601(), "1969-12-31T23:59:59.999999Z");
  // Rounds down, not toward zero: -1 microsecond lies in millisecond -1, where plain integer
  // division would give 0.
  EXPECT_EQ(beforeEpoch.millisecondsSinceEpoch(), -1);
  EXPECT_THROW(DateTime::fromMicroseconds(DateTime::kMaxMicroseconds + 1, true), std::out_of_range);
  // The limit itself is still valid; only one microsecond beyond it throws.
  const auto last = DateTime::fromMicroseconds(DateTime::kMaxMicroseconds, true);
  EXPECT_EQ(DateTime::parse(last.toIso8601()), last);
}

TEST_F(InBerlinTime, LocalTimesUseTheZone) {
  // Text without a zone is taken as local time. May is in summer time, two hours ahead, so 10:30
  // becomes 08:30Z; the January value below is only one hour ahead.
  const auto local = DateTime::parse("2024-05-01T10:30:00.250");
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->isUtc());
  EXPECT_EQ(local->toIso8601(), "2024-05-01T08:30:00.250Z");
  EXPECT_EQ(local->toString(), "2024-05-01 10:30:00.250");
  const auto winter = DateTime::fromMilliseconds(1704103200000, false);  // 2024-01-01T10:00Z
  EXPECT_EQ(winter.toString(), "2024-01-01 11:00:00.000");
  // The same instant in UTC and in local time is one value.
  EXPECT_EQ(winter, winter.toUtc());
  EXPECT_EQ(winter.toUtc().toString(), "2024-01-01 10:00:00.000Z");
}

}  // namespace
}  // namespace qv
