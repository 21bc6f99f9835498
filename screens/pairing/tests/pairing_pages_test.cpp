// The approval page, the edit dialog and the paired devices page in a window on the offscreen
// platform: they load without QML errors, the approval page is compact below 606 px of height,
// its buttons are named by their texts and work from the keyboard, Escape and a close from
// outside decline once, an edit reaches the answer, and the devices tab lists the trusted
// devices by name and reorders them from the keyboard.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "screens/pairing/paired_devices_controller.hpp"
#include "shell/app_context.hpp"
#include "shell/favorite_device_variant.hpp"
#include "shell/qml_modules.hpp"
#include "shell/tests/support/qml_scene.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::screens {
namespace {

using shell::testing::qtApp;
using shell::testing::waitUntil;
using ::testing::ElementsAre;

// The address ends in 20 plus the length of the id, so "a" gets 21 and "ccc" gets 23. Ids of equal
// length would share an address; the fingerprint and pair id follow the id itself.
FavoriteDevice device(std::string id, std::string alias) {
  FavoriteDevice d;
  d.id = id;
  d.fingerprint = "fp-" + id;
  d.ip = "192.168.1." + std::to_string(20 + id.size());
  d.alias = std::move(alias);
  d.deviceType = DeviceType::mac;
  d.pairId = "p-" + id;
  d.allowWrite = false;
  return d;
}

class PairingPagesTest : public ::testing::Test {
 protected:
  PairingPagesTest() {
    // The style must be chosen before any Qt Quick Controls QML is loaded. The static local does
    // this once for the whole run, however many fixtures are built.
    static const bool styled = (QQuickStyle::setStyle(QStringLiteral("Material")), true);
    (void)styled;
    shell::AppContext::install(&context);
    engine.addImportPath(QStringLiteral("qrc:/"));
  }

  // A window holding `body`, which may hand `page` (as `handedController`) to its screens.
  QQuickWindow* load(const QByteArray& body, int height = 700) {
    // The body is pasted inside the window's braces, so it can declare properties of the window as
    // well as child items.
    const QByteArray source =
        "import QtQuick\nimport QtQuick.Controls\n"
        "import Quorvane.Screens.Pairing\n"
        "ApplicationWindow { width: 480; height: " +
        QByteArray::number(height) +
        "; visible: true\n"
        "property PairedDevicesController handedController\n" +
        body + "\n}";
    // A test may load more than once. The new window is created first, and only then does reset
    // destroy the old one; item pointers taken from the old window are invalid after that.
    window.reset(shell::testing::createSceneWindow(
        engine, source,
        {{QStringLiteral("handedController"), QVariant::fromValue<QObject*>(&page)}}));
    return window.get();
  }
  // Searches the visual tree with an explicit stack. The overlay is searched as well because
  // popups are parented there and not under the content item; it is pushed last and so looked
  // through first. A hidden item counts as absent, which lets tests wait for a null result to know
  // that a dialog has closed.
  QQuickItem* find(const QString& name) {
    std::vector<QQuickItem*> pending{window->contentItem()};
    if (auto* overlay = window->property("overlay").value<QQuickItem*>())
      pending.push_back(overlay);
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (item->objectName() == name && item->isVisible()) return item;
      for (auto* child : item->childItems()) pending.push_back(child);
    }
    return nullptr;
  }
  void click(QQuickItem* item) { shell::testing::clickCentre(window.get(), item); }
  // Looks through the object tree, not the visible items, so the dialog is found before it is
  // opened and after it has closed.
  QObject* approval() { return window->findChild<QObject*>("pairingApprovalDialog"); }
  // Every answer is appended by assigning a new array, so a second answer would show up in the
  // count. The candidate starts without the write right, so a later true can only come from an
  // edit.
  QByteArray approvalScene() {
    return "property var answers: []\n"
           "PairingApprovalDialog { candidate: ({ alias: 'Laptop', name: 'Laptop', ip: "
           "'192.168.1.20',"
           " deviceType: 2, fingerprint: 'fp', allowRead: true, allowWrite: false,"
           " hideDevice: false }); onFinished: r => answers = answers.concat([r]) }\n";
  }
  QVariantList answers() { return window->property("answers").toList(); }
  // Waits until the accept button has the focus, because the key presses that follow go to
  // whatever item is active.
  void openApproval() {
    QMetaObject::invokeMethod(approval(), "open");
    ASSERT_TRUE(
        waitUntil([&] { return find("acceptButton") && find("acceptButton")->hasActiveFocus(); }));
  }

  // Member order matters here. The application must exist before the context, the controller and
  // the engine are built, so this comes first. Destruction runs backwards: the window and the
  // engine go before the controller and the context that their QML uses.
  bool started_ = (qtApp(), true);
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
  std::vector<std::pair<int, int>> reorders;
  std::vector<std::string> removed;
  // Only removals and moves are recorded; the upsert and rename services are left empty, so a test
  // on this fixture must not depend on them.
  PairedDevicesController page{
      PairedDevicesServices{{},
                            [this](std::string f) { removed.push_back(f); },
                            [this](int from, int to) { reorders.emplace_back(from, to); },
                            {}}};
  QQmlApplicationEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(PairingPagesTest, TheApprovalPageIsCompactBelow606PixelsOfHeight) {
  // The two heights sit on either side of the limit: 605 - 56 = 549 is below 550, while 606 - 56 =
  // 550 is not.
  for (const auto& [height, compact] : {std::pair{605, true}, std::pair{606, false}}) {
    ASSERT_TRUE(load(approvalScene(), height));
    EXPECT_EQ(approval()->property("compact").toBool(), compact) << height;
  }
}

TEST_F(PairingPagesTest, AcceptFromTheKeyboardAnswersOnceUnderItsOwnName) {
  ASSERT_TRUE(load(approvalScene()));
  openApproval();
  QQuickItem* accept = find("acceptButton");
  EXPECT_EQ(accept->property("text").toString(), "Approve");
  EXPECT_EQ(find("declineButton")->property("text").toString(), "Decline");
  QTest::keyClick(window.get(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return answers().size() == 1; }));
  EXPECT_TRUE(answers().at(0).toMap().value("accept").toBool());
  // The page closes; nothing it does afterwards answers again.
  ASSERT_TRUE(waitUntil([&] { return !approval()->property("visible").toBool(); }));
  // Escape would decline an open page. The short wait gives a wrong second answer time to arrive
  // before the count is checked.
  QTest::keyClick(window.get(), Qt::Key_Escape);
  QTest::qWait(50);
  EXPECT_EQ(answers().size(), 1);
}

TEST_F(PairingPagesTest, EscapeAndAClosingFromOutsideDecline) {
  // The scene is loaded anew for each way of leaving, so the answers start empty and exactly one
  // is expected both times.
  for (const bool escape : {true, false}) {
    ASSERT_TRUE(load(approvalScene()));
    openApproval();
    if (escape) {
      QTest::keyClick(window.get(), Qt::Key_Escape);
    } else {
      QMetaObject::invokeMethod(approval(), "close");  // the host stopped waiting
    }
    ASSERT_TRUE(waitUntil([&] { return answers().size() == 1; })) << escape;
    EXPECT_FALSE(answers().at(0).toMap().value("accept").toBool()) << escape;
  }
}

TEST_F(PairingPagesTest, AnEditBeforeAcceptingReachesTheAnswer) {
  ASSERT_TRUE(load(approvalScene()));
  openApproval();
  click(find("editCandidateButton"));
  ASSERT_TRUE(waitUntil([&] { return find("readWriteOption") != nullptr; }));
  click(find("readWriteOption"));
  click(find("editNameButton"));
  ASSERT_TRUE(waitUntil(
      [&] { return find("customNameField") && find("customNameField")->hasActiveFocus(); }));
  // Selects the old name, so the typed letters replace it instead of being added to it.
  QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
  for (const char letter : std::string("Studio")) QTest::keyClick(window.get(), letter);
  QTest::keyClick(window.get(), Qt::Key_Return);
  click(find("saveButton"));
  // The new name on the approval page shows that the saved record has become the candidate;
  // accepting earlier could send the old one.
  ASSERT_TRUE(waitUntil([&] {
    return find("requesterName") && find("requesterName")->property("text") == "Studio";
  }));
  // The dialog's barrier is gone once it has closed.
  ASSERT_TRUE(waitUntil([&] { return find("saveButton") == nullptr; }));
  QTest::qWait(400);
  click(find("acceptButton"));
  ASSERT_TRUE(waitUntil([&] { return answers().size() == 1; }));
  const QVariantMap answer = answers().at(0).toMap();
  EXPECT_TRUE(answer.value("edited").toBool());
  EXPECT_EQ(answer.value("device").toMap().value("editedAlias").toString(), "Studio");
  EXPECT_TRUE(answer.value("device").toMap().value("allowWrite").toBool());
}

TEST_F(PairingPagesTest, TheDevicesTabListsTheTrustedDevicesAndMovesOneFromTheKeyboard) {
  // The empty list comes first so that the placeholder is seen, and later seen to go away once
  // rows arrive.
  page.setDevices({});
  ASSERT_TRUE(load("PairedDevicesPage { anchors.fill: parent; controller: handedController }"));
  EXPECT_TRUE(find("noPairedDevices"));
  page.setDevices({device("a", "Laptop"), device("bb", "Studio"), device("ccc", "Kitchen")});
  ASSERT_TRUE(waitUntil([&] { return find("trustedDevice_fp-ccc") != nullptr; }));
  EXPECT_FALSE(find("noPairedDevices"));
  QQuickItem* first = find("trustedDevice_fp-a");
  ASSERT_TRUE(first);
  // The handle of the first row takes the focus by Tab from the row's own buttons.
  first->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Tab);
  QTest::keyClick(window.get(), Qt::Key_Tab);
  QTest::keyClick(window.get(), Qt::Key_Down, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return !reorders.empty(); }));
  // The pair holds the old and the new index of the row. The service only records it and no store
  // answers, so the test itself must hand back the reordered list below.
  EXPECT_THAT(reorders, ElementsAre(std::pair{0, 1}));

  // The stored list comes back with that move: the rows stay in the order on screen.
  page.setDevices({device("bb", "Studio"), device("a", "Laptop"), device("ccc", "Kitchen")});
  QTest::qWait(100);
  // Compares positions in the scene, which is the order the user sees, whatever order the row
  // items were created in.
  const auto y = [&](const char* name) { return find(name)->mapToScene(QPointF()).y(); };
  EXPECT_LT(y("trustedDevice_fp-bb"), y("trustedDevice_fp-a"));
  EXPECT_LT(y("trustedDevice_fp-a"), y("trustedDevice_fp-ccc"));
}

}  // namespace
}  // namespace qv::screens
