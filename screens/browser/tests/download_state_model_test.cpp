/*
 * Feeds the download state model whole snapshots, each a list of file downloads plus the keys of
 * active folder downloads, and checks that it announces only the differences from the snapshot
 * before. Signal spies record row changes, insertions, removals and resets, while entryChanged
 * names the keys whose tiles must be redrawn. The spies keep counting through a test, so a check
 * of one step needs the earlier signals cleared first. A model tester runs alongside and aborts on
 * an inconsistent row signal.
 */
#include "screens/browser/download_state_model.hpp"

#include "screens/browser/entry_rules.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace qv::screens {
namespace {

using S = DownloadStatus;
using Role = DownloadStateModel::Role;

class DownloadStateModelTest : public ::testing::Test {
 protected:
  DownloadStateModel model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
  QSignalSpy changedRows{&model, &QAbstractItemModel::dataChanged};
  QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
  QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
  QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
  QSignalSpy entries{&model, &DownloadStateModel::entryChanged};

  // Returns -1 when there is no fraction, which keeps an unknown total apart from a real progress
  // of 0.
  double fraction(const std::string& key) const {
    const TileDownload state = model.tileDownloadOf(key);
    return downloadFraction(state.bytesDone, state.totalBytes).value_or(-1);
  }
  // Empties the spy, so each call covers just the steps since the last one. The keys are sorted
  // because the order of the signals does not matter here.
  QStringList changedEntries() {
    QStringList keys;
    for (const auto& args : entries) keys << args.at(0).toString();
    entries.clear();
    keys.sort();
    return keys;
  }
};

TEST_F(DownloadStateModelTest, ProgressTouchesOnlyItsRolesAndOnlyItsRow) {
  model.apply({{{"a", S::queued, 0, std::nullopt}, {"b", S::downloading, 10, 100}}, {}});
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(changedEntries(), (QStringList{"a", "b"}));

  // Entry "a" is sent again unchanged and must stay silent; "b" goes from 10 to 50 of 100, so its
  // fraction becomes 0.5.
  model.apply({{{"a", S::queued, 0, std::nullopt}, {"b", S::downloading, 50, 100}}, {}});
  ASSERT_EQ(changedRows.count(), 1);
  EXPECT_EQ(changedRows[0].at(0).toModelIndex().row(), 1);
  const auto roles = changedRows[0].at(2).value<QList<int>>();
  EXPECT_FALSE(roles.contains(Role::StatusRole));
  EXPECT_TRUE(roles.contains(Role::FractionRole));
  EXPECT_EQ(changedEntries(), QStringList{"b"});
  EXPECT_DOUBLE_EQ(fraction("b"), 0.5);

  changedRows.clear();
  // The reverse case: "a" starts with 0 bytes and an unknown total as before, so its status is the
  // only role to report.
  model.apply({{{"a", S::downloading, 0, std::nullopt}, {"b", S::downloading, 50, 100}}, {}});
  ASSERT_EQ(changedRows.count(), 1);
  EXPECT_EQ(changedRows[0].at(2).value<QList<int>>(), QList<int>{Role::StatusRole});
  EXPECT_EQ(resets.count(), 0);
}

TEST_F(DownloadStateModelTest, GoneRowsLeaveAndTheRestKeepTheirState) {
  model.apply({{{"a", S::completed, 5, 5}, {"b", S::failed, 1, 5}, {"c", S::queued, 0, 9}}, {}});
  changedEntries();
  // "c" moves from row 2 to row 0 but its state is the same, so it is not among the changed keys.
  model.apply({{{"c", S::queued, 0, 9}, {"d", S::queued, 0, 1}}, {}});
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(removed.count(), 1);  // the two neighbours go as one run
  EXPECT_EQ(changedEntries(), (QStringList{"a", "b", "d"}));
  EXPECT_FALSE(model.tileDownloadOf("a").status);
  EXPECT_EQ(model.tileDownloadOf("c").status, S::queued);
  EXPECT_EQ(model.tileDownloadOf("c").totalBytes, 9);
  EXPECT_EQ(model.tileDownloadOf("d").status, S::queued);
  EXPECT_EQ(resets.count(), 0);
}

TEST_F(DownloadStateModelTest, UnknownTotalsHaveNoFraction) {
  // Both forms of an unknown total, none and 0, must give no fraction; 10 of 0 would otherwise be
  // a division by zero.
  model.apply({{{"a", S::downloading, 10, std::nullopt}, {"b", S::downloading, 10, 0}}, {}});
  EXPECT_DOUBLE_EQ(fraction("a"), -1);
  EXPECT_FALSE(model.tileDownloadOf("a").totalBytes);
  EXPECT_DOUBLE_EQ(fraction("b"), -1);
}

TEST_F(DownloadStateModelTest, FolderDownloadsStartAndEndByKey) {
  model.apply({{}, {"f", "g"}});
  EXPECT_EQ(changedEntries(), (QStringList{"f", "g"}));
  EXPECT_TRUE(model.tileDownloadOf("f").folderActive);
  // "g" is in both snapshots and so is not reported. Folder downloads are looked up by key alone
  // and take no row in the model.
  model.apply({{}, {"g"}});
  EXPECT_EQ(changedEntries(), QStringList{"f"});
  EXPECT_FALSE(model.tileDownloadOf("f").folderActive);
  EXPECT_TRUE(model.tileDownloadOf("g").folderActive);
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace qv::screens
