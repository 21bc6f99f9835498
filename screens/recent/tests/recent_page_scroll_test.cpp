// The Recent page in a window on the offscreen platform: a list at its top stays there when an
// incoming upload's card or a newer row appears above the rows, so both are seen; a list the
// user scrolled down keeps its place.

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "screens/recent/recent_core.hpp"
#include "screens/recent/recent_page_model.hpp"
#include "screens/recent/tests/support/recent_fixtures.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/tests/support/qml_scene.hpp"
#include "shell/tests/support/qt_app.hpp"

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

class RecentPageScrollTest : public ::testing::Test {
 protected:
  RecentPageScrollTest() {
    static const bool styled = (QQuickStyle::setStyle(QStringLiteral("Material")), true);
    (void)styled;
    currentRecentFilter() = {};
    shell::AppContext::install(&context);
    engine.addImportPath(QStringLiteral("qrc:/"));
    texts.attachEngine(&engine);
    core.set(rows(kRows));
    window.reset(shell::testing::createSceneWindow(engine, R"(
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Devices
import Quorvane.Screens.Recent
ApplicationWindow {
    id: scene
    required property RecentCore recentCore
    required property DevicesCore devicesCore
    width: 420; height: 600; visible: true
    RecentPage {
        anchors.fill: parent; currentTab: 1
        core: scene.recentCore; devicesCore: scene.devicesCore
    }
}
)",
                                                   testing::handedCores(core, devices)));
    list = window ? window->findChild<QQuickItem*>(QStringLiteral("historyList")) : nullptr;
  }
  ~RecentPageScrollTest() override { window.reset(); }

  // The view has laid out what changed.
  void settle() {
    QTest::qWait(50);
    QCoreApplication::processEvents();
  }
  bool atTop() const { return list->property("atYBeginning").toBool(); }
  // Where an item of the list lies, in the list's own coordinates (a Repeater's items are
  // found by the item tree, not the object tree).
  qreal topOf(const char* name) const {
    QQuickItem* item = find(list, QString::fromLatin1(name));
    return item ? item->mapToItem(list, QPointF(0, 0)).y() : kMissing;
  }
  static QQuickItem* find(QQuickItem* in, const QString& name) {
    for (QQuickItem* child : in->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
  }
  static constexpr qreal kMissing = -1e9;

  bool started_ = (shell::testing::qtApp(), true);
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
  testing::FakeCore devices;
  testing::FakeRecentCore core;
  QQmlApplicationEngine engine;
  std::unique_ptr<QQuickWindow> window;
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
