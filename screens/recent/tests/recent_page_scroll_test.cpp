// The Recent page in a window on the offscreen platform: a list at its top stays there when an
// incoming upload's card or a newer row appears above the rows, so both are seen; a list the
// user scrolled down keeps its place.

#include <gtest/gtest.h>

#include <QTest>

#include "screens/recent/tests/support/recent_page_window.hpp"

namespace qv::screens {
namespace {

// Enough rows to fill the window several times over.
constexpr int kRows = 40;
constexpr int kScrolledDown = 600;

HistoryList rows(int count, const std::string& prefix = "e") {
  HistoryList list;
  for (int i = 0; i < count; ++i) {
    list.push_back(testing::peerEntry(prefix + std::to_string(i), "f1"));
  }
  return list;
}

IncomingTransfersState oneUpload() {
  IncomingTransfersState state;
  auto t = testing::transfer(
      "s1", "f1",
      {{"1", "video.mp4", 900'000'000, 300'000'000, ActiveUploadFileStatus::receiving}});
  state.insert_or_assign(t.sessionId, t);
  return state;
}

class RecentPageScrollTest : public testing::RecentPageWindowTest {
 protected:
  void SetUp() override {
    core.set(rows(kRows));
    show();
    list = item("historyList");
  }

  // The view has laid out what changed.
  void settle() {
    QTest::qWait(50);
    QCoreApplication::processEvents();
  }
  bool atTop() const { return list->property("atYBeginning").toBool(); }
  // Where an item of the list lies, in the list's own coordinates (a Repeater's items are
  // found by the item tree, not the object tree).
  qreal topOf(const char* name) const {
    QQuickItem* found = shell::testing::findItem(list, name);
    return found ? found->mapToItem(list, QPointF(0, 0)).y() : kMissing;
  }
  static constexpr qreal kMissing = -1e9;

  QQuickItem* list = nullptr;
};

TEST_F(RecentPageScrollTest, AtTheTopAnArrivingUploadAndNewerRowsAreSeen) {
  ASSERT_TRUE(list);
  settle();
  // The chips, laid out after the rows, head the list from the start.
  EXPECT_TRUE(atTop());
  EXPECT_GE(topOf("chipRow"), 0.0);

  core.set(rows(kRows), oneUpload());
  settle();
  EXPECT_TRUE(atTop());
  EXPECT_GE(topOf("incomingCard_s1"), 0.0);
  EXPECT_GE(topOf("chipRow"), 0.0);

  // Newer entries come first.
  HistoryList newer = rows(3, "n");
  for (auto& entry : rows(kRows)) newer.push_back(entry);
  core.set(newer, oneUpload());
  settle();
  EXPECT_TRUE(atTop());
  EXPECT_GE(topOf("incomingCard_s1"), 0.0);

  // The upload ends: its card goes and the chips still head the list.
  core.set(newer);
  settle();
  EXPECT_TRUE(atTop());
  EXPECT_GE(topOf("chipRow"), 0.0);
}

TEST_F(RecentPageScrollTest, AListScrolledDownKeepsItsPlace) {
  ASSERT_TRUE(list);
  settle();
  list->setProperty("contentY", list->property("originY").toReal() + kScrolledDown);
  settle();
  const qreal scrolled = list->property("contentY").toReal();
  ASSERT_FALSE(atTop());

  core.set(rows(kRows), oneUpload());
  settle();
  EXPECT_FALSE(atTop());
  EXPECT_EQ(list->property("contentY").toReal(), scrolled);
}

}  // namespace
}  // namespace qv::screens
