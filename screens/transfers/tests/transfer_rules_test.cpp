/*
 * Pins the arithmetic behind the transfer texts with tables of input and expected output, then
 * checks that the progress view puts the same rules into words. The session helper builds the
 * progress record that the fraction, counter and time-left tests feed to the free functions. The
 * last test passes such a record through the view and moves a fake clock by hand. Times are plain
 * millisecond numbers, so nothing here waits for real time.
 */
#include "screens/transfers/transfer_rules.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "screens/transfers/transfer_progress_view.hpp"

namespace qv::screens {
namespace {

// The estimate's byte count is set equal to the bytes done, and startedAtMs keeps its default, so
// a test that wants a time estimate has to set the start itself.
TransferProgress session(std::int64_t total, std::int64_t done, int files, int finished = 0,
                         int active = 0) {
  TransferProgress progress;
  progress.totalBytes = total;
  progress.doneBytes = done;
  progress.doneBytesForEstimate = done;
  progress.fileCount = files;
  progress.finishedCount = finished;
  progress.activeCount = active;
  return progress;
}

TEST(TransferRulesTest, FractionCounterAndPercent) {
  struct Case {
    TransferProgress progress;
    double fraction;
    int counter;
    int percent;
  };
  // The counter is finished plus active, capped at the file count: 2 + 2 gives 4 of 5, while 3 + 2
  // is cut to 3 of 3.
  const std::vector<Case> cases = {
      {session(200, 50, 5, 2, 2), 0.25, 4, 25},
      {session(0, 0, 4, 3, 0), 0.75, 3, 75},      // empty files: measured by files
      {session(100, 100, 3, 3, 2), 1.0, 3, 100},  // never more than the files
      {session(0, 0, 0), 0.0, 0, 0},
      {session(1000, 5, 1), 0.005, 0, 1},  // 0.5 % rounds away from zero
      {session(1000, 4, 1), 0.004, 0, 0},
      {session(10, 20, 2), 1.0, 0, 100},  // a report past the total is clamped
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(transferFraction(c.progress), c.fraction) << c.percent;
    EXPECT_EQ(transferCounterValue(c.progress), c.counter) << c.percent;
    EXPECT_EQ(percentOf(transferFraction(c.progress)), c.percent);
  }
}

TEST(TransferRulesTest, TimeLeftRoundsAndStaysQuietAtFirst) {
  using Unit = TimeLeft::Unit;
  struct Case {
    const char* name;
    std::int64_t total, done, elapsedMs;
    std::optional<TimeLeft> left;
  };
  constexpr std::int64_t GiB = 1LL << 30;
  // The estimate is bytes left times elapsed time over bytes done: 500 left after 500 in 3000 ms
  // gives 3 s. Seconds are rounded before the unit is chosen, so 59.5 s becomes 60 s and shows as
  // 1 min, while 3599.4 s is still below the hour and shows as 60 min. One byte left at 999 bytes
  // in 5 s is about 5 ms, which is raised to 1 s.
  const std::vector<Case> cases = {
      {"2999 ms is too early", 1000, 10, 2999, std::nullopt},
      {"3000 ms gives an estimate", 1000, 500, 3000, TimeLeft{Unit::seconds, 3}},
      {"no byte yet", 1000, 0, 10000, std::nullopt},
      // 1000 B/s: the bytes left are the milliseconds left.
      {"59.5 s is about 1 min", 10000 + 59500, 10000, 10000, TimeLeft{Unit::minutes, 1}},
      {"3599.4 s is about 60 min", 10000 + 3599400, 10000, 10000, TimeLeft{Unit::minutes, 60}},
      {"3600 s is about 1 h", 10000 + 3600000, 10000, 10000, TimeLeft{Unit::hours, 1}},
      {"at least one second", 1000, 999, 5000, TimeLeft{Unit::seconds, 1}},
      {"done", 1000, 1000, 5000, TimeLeft{Unit::seconds, 1}},
      // 10 GiB at 0.3 B/s: no overflow, the text stops at its cap.
      {"a tiny rate is capped", 10 * GiB, 1, 3333, TimeLeft{Unit::hours, kTimeLeftMaxHours}},
  };
  for (const auto& c : cases) {
    auto progress = session(c.total, c.done, 2);
    progress.startedAtMs = 1'000'000;
    EXPECT_EQ(transferTimeLeft(progress, 1'000'000 + c.elapsedMs), c.left) << c.name;
  }
  // A start left at its default means not started. That differs from a start of 0, which the view
  // test below uses and gets an estimate from.
  auto unstarted = session(1000, 10, 2);
  EXPECT_EQ(transferTimeLeft(unstarted, 1'000'000'000), std::nullopt);
  auto clockBehind = session(1000, 10, 2);
  clockBehind.startedAtMs = 5000;
  EXPECT_EQ(transferTimeLeft(clockBehind, 0), std::nullopt);
}

TEST(TransferRulesTest, UploadItemFractionAndGridColumns) {
  struct Item {
    std::int64_t size, sent;
    bool uploaded;
    double fraction;
  };
  for (const auto& c : std::vector<Item>{{0, 0, true, 1.0},
                                         {0, 0, false, 0.0},
                                         {100, 50, false, 0.5},
                                         {100, 150, false, 1.0},
                                         {100, -5, false, 0.0}}) {
    EXPECT_DOUBLE_EQ(uploadItemFraction(c.size, c.sent, c.uploaded), c.fraction)
        << c.size << "/" << c.sent;
  }
  EXPECT_EQ(percentOf(uploadItemFraction(1000, 125, false)), 13);  // 12.5 rounds up
  // The widths sit on both sides of each step, 568/569 and 788/789, so a limit that moves by one
  // pixel fails.
  for (const auto& [width, columns] :
       std::vector<std::pair<double, int>>{{300, 2}, {568, 2}, {569, 3}, {788, 3}, {789, 4}}) {
    EXPECT_EQ(uploadGridColumns(width), columns) << width;
  }
}

TEST(TransferRulesTest, SizeTexts) {
  // An unknown size shows a dash, not 0 B. Bytes stay whole, and TB is the last unit, so 5000 TB
  // keeps growing in its number.
  for (const auto& [bytes, text] : std::vector<std::pair<std::optional<std::int64_t>, std::string>>{
           {std::nullopt, "\u2014"},
           {0, "0 B"},
           {1023, "1023 B"},
           {1024, "1.00 KB"},
           {1536, "1.50 KB"},
           {12 * 1024 * 1024 + 300 * 1024, "12.3 MB"},
           {5LL << 40, "5.00 TB"},
           {5000LL << 40, "5000.0 TB"}}) {
    EXPECT_EQ(transferSizeText(bytes), text);
  }
}

TEST(TransferRulesTest, ViewTextsFollowTheClock) {
  qint64 now = 0;
  TransferProgressView view;
  // The clock reads now by reference, so assigning now moves the view's time; the texts are then
  // brought up to date with refresh().
  view.setClock([&] { return now; });
  QSignalSpy changes(&view, &TransferProgressView::textsChanged);
  auto progress = session(5 * 1024 * 1024, 1024 * 1024, 5, 2, 2);
  progress.startedAtMs = 0;
  view.setProgress(progress);
  EXPECT_EQ(view.counterText(), "Uploading 4 of 5 files");
  EXPECT_EQ(view.percentText(), "20%");
  EXPECT_EQ(view.sizesText(), "1.00 MB of 5.00 MB");
  EXPECT_EQ(view.timeLeftText(), "");
  now = 4000;  // 256 KiB/s, 4 MiB left
  view.refresh();
  EXPECT_EQ(view.timeLeftText(), "~16s remaining");
  EXPECT_GE(changes.count(), 2);

  // A single file shows its name in place of a count. Back at three files, 2 finished + 2 active
  // is capped to 3 and the direction picks the verb.
  progress.fileCount = 1;
  progress.currentName = "only.bin";
  progress.direction = TransferDirection::receive;
  view.setProgress(progress);
  EXPECT_EQ(view.counterText(), "only.bin");
  progress.fileCount = 3;
  view.setProgress(progress);
  EXPECT_EQ(view.counterText(), "Receiving 3 of 3 files");
  view.setProgress(TransferProgress{});
  EXPECT_EQ(view.counterText(), "");
  EXPECT_EQ(view.percentText(), "");
  EXPECT_EQ(view.sizesText(), "");
}

}  // namespace
}  // namespace qv::screens
