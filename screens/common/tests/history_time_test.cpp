// Dates and times of the history in the language's own conventions, in local time.

#include "screens/common/history_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qv::screens {
namespace {

// Before ICU first reads the zone.
const bool kZoneSet = [] {
  // Runs during static initialization, before main starts a test, and overwrites a zone set from
  // outside, so the expected hours hold on a machine in another zone.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return true;
}();

TEST(HistoryTime, EachLanguageInItsOwnConventionsInLocalTime) {
  ASSERT_TRUE(kZoneSet);
  // 2024-03-05 16:07 UTC is 17:07 in Berlin.
  const std::int64_t instant = 1'709'654'820'000;
  struct Case {
    const char* tag;
    const char* text;
  };
  // The strings spell out invisible characters: a narrow no-break space before PM, and
  // right-to-left marks after the Arabic day and month.
  const Case cases[] = {
      {"en", "3/5/2024 5:07\u202FPM"},
      {"de", "5.3.2024 17:07"},
      {"ar", "\u0665\u200F/\u0663\u200F/\u0662\u0660\u0662\u0664 \u0665:\u0660\u0667 \u0645"},
      {"ja", "2024/3/5 17:07"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.tag);
    EXPECT_EQ(formatHistoryTime(instant, QString::fromLatin1(each.tag)),
              QString::fromUtf8(each.text));
  }
}

// Just the year and the minutes are checked, because the order of the date and the 12 or 24 hour
// clock depend on the fallback language.
TEST(HistoryTime, AnUnknownTagStillGivesADateAndATime) {
  const std::int64_t instant = 1'709'654'820'000;
  const QString text = formatHistoryTime(instant, QStringLiteral("not a tag!"));
  EXPECT_TRUE(text.contains(QStringLiteral("2024"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("07"))) << text.toStdString();
}

TEST(HistoryTime, QmlGetsTheSameTextAndNothingForAnUnknownTime) {
  const TimeTextObject times;
  const std::int64_t instant = 1'709'654'820'000;
  EXPECT_EQ(times.format(QVariant::fromValue(instant), QStringLiteral("ja")),
            formatHistoryTime(instant, QStringLiteral("ja")));
  // QML numbers can arrive as doubles. This instant is far below 2^53, so the conversion loses
  // nothing.
  EXPECT_EQ(times.format(QVariant(static_cast<double>(instant)), QStringLiteral("de")),
            formatHistoryTime(instant, QStringLiteral("de")));
  // An empty variant stands for QML's undefined, and one holding nullptr for its null.
  EXPECT_TRUE(times.format(QVariant(), QStringLiteral("en")).isEmpty());
  EXPECT_TRUE(times.format(QVariant::fromValue(nullptr), QStringLiteral("en")).isEmpty());
}

}  // namespace
}  // namespace qv::screens
