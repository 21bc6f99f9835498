#include "screens/browser/download_state_model.hpp"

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

  model.apply({{{"a", S::queued, 0, std::nullopt}, {"b", S::downloading, 50, 100}}, {}});
  ASSERT_EQ(changedRows.count(), 1);
  EXPECT_EQ(changedRows[0].at(0).toModelIndex().row(), 1);
  const auto roles = changedRows[0].at(2).value<QList<int>>();
  EXPECT_FALSE(roles.contains(Role::StatusRole));
  EXPECT_TRUE(roles.contains(Role::FractionRole));
  EXPECT_EQ(changedEntries(), QStringList{"b"});
  EXPECT_DOUBLE_EQ(model.stateOf("b")["fraction"].toDouble(), 0.5);

  changedRows.clear();
  model.apply({{{"a", S::downloading, 0, std::nullopt}, {"b", S::downloading, 50, 100}}, {}});
  ASSERT_EQ(changedRows.count(), 1);
  EXPECT_EQ(changedRows[0].at(2).value<QList<int>>(), QList<int>{Role::StatusRole});
  EXPECT_EQ(resets.count(), 0);
}

TEST_F(DownloadStateModelTest, GoneRowsLeaveAndTheRestKeepTheirState) {
  model.apply({{{"a", S::completed, 5, 5}, {"b", S::failed, 1, 5}, {"c", S::queued, 0, 9}}, {}});
  changedEntries();
  model.apply({{{"c", S::queued, 0, 9}, {"d", S::queued, 0, 1}}, {}});
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(removed.count(), 2);
  EXPECT_EQ(changedEntries(), (QStringList{"a", "b", "d"}));
  EXPECT_EQ(model.stateOf("a")["status"].toInt(), -1);
  EXPECT_EQ(model.stateOf("c")["status"].toInt(), static_cast<int>(S::queued));
  EXPECT_EQ(model.stateOf("c")["totalBytes"].toLongLong(), 9);
  EXPECT_EQ(model.stateOf("d")["status"].toInt(), static_cast<int>(S::queued));
  EXPECT_EQ(resets.count(), 0);
}

TEST_F(DownloadStateModelTest, UnknownTotalsHaveNoFraction) {
  model.apply({{{"a", S::downloading, 10, std::nullopt}, {"b", S::downloading, 10, 0}}, {}});
  EXPECT_DOUBLE_EQ(model.stateOf("a")["fraction"].toDouble(), -1);
  EXPECT_FALSE(model.stateOf("a")["totalBytes"].isValid());
  EXPECT_DOUBLE_EQ(model.stateOf("b")["fraction"].toDouble(), -1);
}

TEST_F(DownloadStateModelTest, FolderDownloadsStartAndEndByKey) {
  model.apply({{}, {"f", "g"}});
  EXPECT_EQ(changedEntries(), (QStringList{"f", "g"}));
  EXPECT_TRUE(model.stateOf("f")["folderActive"].toBool());
  model.apply({{}, {"g"}});
  EXPECT_EQ(changedEntries(), QStringList{"f"});
  EXPECT_FALSE(model.stateOf("f")["folderActive"].toBool());
  EXPECT_TRUE(model.stateOf("g")["folderActive"].toBool());
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace qv::screens
