// The device cards and list pieces in a window on the offscreen platform: each loads without
// QML errors, a busy card ignores taps, the filter menu stays open while types are toggled,
// and the reorderable list reports final indices for keyboard moves.

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/tests/support/qml_scene.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::screens {
namespace {

using shell::testing::qtApp;
using shell::testing::waitUntil;

class DevicePiecesTest : public ::testing::Test {
 protected:
  DevicePiecesTest() {
    static const bool styled = (QQuickStyle::setStyle(QStringLiteral("Material")), true);
    (void)styled;
    shell::AppContext::install(&context);
    engine.addImportPath(QStringLiteral("qrc:/"));
  }

  // A window holding `body`, which may hand `core` (as `handedCore`) to its screens; fails the
  // test on any QML error.
  QQuickWindow* load(const QByteArray& body, DevicesCore* core = nullptr) {
    const QByteArray source =
        "import QtQuick\nimport QtQuick.Controls\n"
        "import Quorvane.Screens.Devices\n"
        "ApplicationWindow { width: 480; height: 640; visible: true\n"
        "property DevicesCore handedCore\n" +
        body + "\n}";
    window.reset(shell::testing::createSceneWindow(
        engine, source, {{QStringLiteral("handedCore"), QVariant::fromValue<QObject*>(core)}}));
    return window.get();
  }
  // Any item of the window by name, popups included (they live in the overlay).
  template <class T = QQuickItem>
  T* find(const char* name, QQuickItem* from = nullptr) {
    if (!window) return nullptr;
    if (!from) {
      if (auto* object = window->findChild<T*>(QString::fromLatin1(name))) return object;
    }
    std::vector<QQuickItem*> pending{from ? from : window->contentItem()};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (item->objectName() == QLatin1String(name)) return qobject_cast<T*>(item);
      for (auto* child : item->childItems()) pending.push_back(child);
    }
    return nullptr;
  }
  void click(QQuickItem* item) { shell::testing::clickCentre(window.get(), item); }
  // A reorderable list of `items` whose rows are named "row_<item>" with handles
  // "handle_<item>"; the window's `moves` collects each reported [from, to].
  QObject* loadReorderList(QAbstractItemModel* items) {
    if (!load(R"(
    property var moves: []
    property alias list: cards
    ReorderableCardList {
      id: cards
      anchors.fill: parent
      onMoveRequested: (from, to) => moves = moves.concat([[from, to]])
      rowDelegate: Row {
        required property var reorderRow
        objectName: "row_" + reorderRow.rowModel.display
        Label { text: reorderRow.rowModel.display; width: 200 }
        ReorderDragHandle { objectName: "handle_" + reorderRow.rowModel.display; row: reorderRow }
      }
    })"))
      return nullptr;
    auto* list = window->property("list").value<QObject*>();
    list->setProperty("items", QVariant::fromValue<QObject*>(items));
    return list;
  }

  // The application comes before every Qt member.
  bool started_ = (qtApp(), true);
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
  QQmlApplicationEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(DevicePiecesTest, ABusyCardIgnoresTapsAndAnUnpairedOneIsMarked) {
  ASSERT_TRUE(load(R"(
    property int taps: 0
    Column {
      width: parent.width
      DeviceCard { objectName: "idle"; width: parent.width; title: "Study"; unpaired: true
                   subtitles: ["Windows", "10.0.0.2"]; onTapped: taps++ }
      DeviceCard { objectName: "busy"; width: parent.width; title: "Den"; busy: true
                   onTapped: taps++ }
      ThisDeviceRow { width: parent.width; alias: "Desk" }
      DevicePlaceholderCard { width: parent.width; scanning: true }
    })"));
  auto* idle = find<QQuickItem>("idle");
  auto* busy = find<QQuickItem>("busy");
  ASSERT_TRUE(idle && busy);
  EXPECT_EQ(idle->property("shownTitle").toString(), "Study *");
  click(busy);
  EXPECT_EQ(window->property("taps").toInt(), 0);
  click(idle);
  EXPECT_EQ(window->property("taps").toInt(), 1);
}

TEST_F(DevicePiecesTest, TheFilterMenuStaysOpenAndKeepsTypesItDoesNotOffer) {
  // Android (0) is hidden and not offered; Mac (2) and Windows (3) are.
  ASSERT_TRUE(load(R"(
    property var chosen: []
    DeviceTypeFilterMenu { objectName: "filter"; hiddenTypes: [0]; canHost: false
                           onHiddenTypesChosen: types => chosen = types })"));
  auto* filter = find<QQuickItem>("filter");
  click(filter);
  auto* menu = find<QObject>("deviceTypeMenu");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
  auto* entries = menu->property("contentItem").value<QQuickItem*>();

  EXPECT_FALSE(find("filterEntry6", entries)) << "this device is offered only with hosting";
  click(find("filterEntry2", entries));
  click(find("filterEntry3", entries));
  EXPECT_TRUE(menu->property("visible").toBool());
  EXPECT_EQ(window->property("chosen").toList(), (QVariantList{0, 2, 3}));
  click(find("filterEntry2", entries));
  EXPECT_EQ(window->property("chosen").toList(), (QVariantList{0, 3}));
}

TEST_F(DevicePiecesTest, KeyboardMovesReportFinalIndicesAndANewModelResetsTheOrder) {
  QStringListModel first({"a", "b", "c"});
  QStringListModel second({"a", "b", "c"});
  QObject* list = loadReorderList(&first);
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitUntil([&] { return find<QQuickItem>("handle_a") != nullptr; }));
  auto* handle = find<QQuickItem>("handle_a");
  handle->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(window.get(), Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(window.get(), Qt::Key_Down, Qt::ControlModifier);  // already last
  const auto moves = window->property("moves").toList();
  ASSERT_EQ(moves.size(), 2);
  EXPECT_EQ(moves[0].toList(), (QVariantList{0, 1}));
  EXPECT_EQ(moves[1].toList(), (QVariantList{1, 2}));
  auto rowOf = [&](const char* name) {
    auto* row = find<QQuickItem>(name);
    return row ? row->parentItem()->property("rowIndex").toInt() : -1;
  };
  EXPECT_EQ(rowOf("row_a"), 2);
  // A different model with the same items starts from its own order again.
  list->setProperty("items", QVariant::fromValue<QObject*>(&second));
  ASSERT_TRUE(waitUntil([&] { return rowOf("row_a") == 0; }));
}

// A row dragged by its handle is lifted and follows the pointer over the others; dropped after
// the last row, it lands there at once and the list reports the final index, not the drop
// position.
TEST_F(DevicePiecesTest, ADraggedRowFollowsThePointerAndReportsItsFinalIndex) {
  QStringListModel items({"a", "b", "c"});
  ASSERT_TRUE(loadReorderList(&items));
  ASSERT_TRUE(waitUntil([&] { return find<QQuickItem>("handle_c") != nullptr; }));
  auto* handle = find<QQuickItem>("handle_a");
  auto* row = find<QQuickItem>("row_a");
  auto* wrapper = row->parentItem();
  const qreal rowHeight = row->height();
  QPoint at = handle->mapToScene(QPointF(24, 24)).toPoint();
  QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
  // In small steps, as a hand drags: 2.6 rows down puts the row's middle below the last one.
  const int steps = 13;
  for (int i = 1; i <= steps; ++i) {
    QTest::mouseMove(window.get(), at + QPoint(0, static_cast<int>(rowHeight * 2.6 * i / steps)));
  }
  EXPECT_TRUE(wrapper->property("lifted").toBool());
  EXPECT_NEAR(row->y(), rowHeight * 2.6, 2.0) << "the row follows the pointer";
  EXPECT_TRUE(window->property("moves").toList().isEmpty()) << "nothing moves before the drop";
  QTest::mouseRelease(window.get(), Qt::LeftButton, {},
                      at + QPoint(0, static_cast<int>(rowHeight * 2.6)));
  EXPECT_FALSE(wrapper->property("lifted").toBool());
  EXPECT_EQ(row->y(), 0) << "back in its place";
  const auto moves = window->property("moves").toList();
  ASSERT_EQ(moves.size(), 1);
  EXPECT_EQ(moves[0].toList(), (QVariantList{0, 2}));
  EXPECT_EQ(wrapper->property("rowIndex").toInt(), 2);
}

TEST_F(DevicePiecesTest, TheDevicesPageListsCardsByNameAndTheKeyboardOpensThem) {
  testing::FakeCore core;
  DevicesSnapshot state;
  Device peer;
  peer.fingerprint = "fp";
  peer.ip = "10.0.0.2";
  peer.alias = "Study";
  peer.deviceType = DeviceType::windows;
  state.nearby.devices.insert_or_assign(peer.ip, peer);
  core.set(state);
  ASSERT_TRUE(load("DevicesPage { anchors.fill: parent; core: handedCore; welcome: null }", &core));
  auto* card = find("device_fp");
  ASSERT_TRUE(card);
  auto* button = find("deviceCard", card);
  ASSERT_TRUE(button);
  // The name a screen reader finds the card by: the title as shown.
  EXPECT_EQ(button->property("title").toString(), "Study *");
  button->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Return);
  ASSERT_EQ(core.calls.size(), 1u);
  EXPECT_EQ(core.calls[0].what, "pair");
  EXPECT_TRUE(core.calls[0].confirm);
}

}  // namespace
}  // namespace qv::screens
