/*
 * Drives the tray icon and its menu against a real window on Qt's platform plugin: labels and
 * language, opening and quitting, toggling by click, and the open menu's place in the
 * accessibility tree. Menu entries are addressed by position, 0 to show the window and 1 to quit.
 * Quitting runs a hook that raises a counter, so the test program itself keeps running.
 */
#include "shell/tray/tray_icon.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QWindow>

#include "shell/tests/support/qt_app.hpp"
#include "translations/locale_state.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

// The application exists before the fixture's windows.
struct QtAppFirst {
  QtAppFirst() { qtApp(); }
};

// Base classes are constructed before members, so QtAppFirst creates the application before window
// and tray exist. The call in the constructor body alone would come too late for them.
struct TrayFixture : ::testing::Test, QtAppFirst {
  TrayFixture() {
    qtApp();
    i18n::resetLocaleStateForTesting();
    window.resize(400, 500);
    tray.setWindow(&window);
  }
  ~TrayFixture() override { i18n::resetLocaleStateForTesting(); }

  QStringList labels() {
    QStringList texts;
    for (const QAction* action : tray.menu().actions()) texts << action->text();
    return texts;
  }

  // Declared before tray, which is given a pointer to it and is therefore destroyed first.
  QWindow window;
  int exits = 0;
  TrayIcon tray{TrayIcon::Hooks{[this] { ++exits; }, [] { return true; }}};
};

TEST_F(TrayFixture, TheIconCarriesTheAppIconTheNameAndAMenuThatFollowsTheLanguage) {
  tray.initTray();
  EXPECT_TRUE(tray.icon().isVisible());
  EXPECT_EQ(tray.icon().toolTip(), "Quorvane");
  // The application's own picture, not a filled square.
  const QImage picture = tray.icon().icon().pixmap(64, 64).toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_NE(picture.pixel(0, 0), picture.pixel(32, 32));
  EXPECT_EQ(tray.icon().contextMenu(), &tray.menu());
  EXPECT_EQ(labels(), (QStringList{"Show Quorvane", "Quit"}));

  // Kept to compare by address after the second initTray(): equal labels alone would not tell a
  // renamed entry from a rebuilt one.
  const QAction* firstOpen = tray.menu().actions().value(0);
  i18n::setLocaleFromTag("de");
  tray.initTray();
  EXPECT_EQ(labels(), (QStringList{"Quorvane anzeigen", "Beenden"}));
  // Relabelled in place: the same entries on the same icon, none added.
  EXPECT_EQ(tray.menu().actions().value(0), firstOpen);
  EXPECT_EQ(tray.icon().contextMenu(), &tray.menu());
  EXPECT_TRUE(tray.icon().isVisible());
}

TEST_F(TrayFixture, TheMenuOpensTheWindowFromAnyStateAndQuitsOnce) {
  tray.initTray();
  window.showMinimized();
  // Gives the event loop time to process the minimising before the entry is triggered.
  QTest::qWait(20);
  tray.menu().actions().value(0)->trigger();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
  EXPECT_NE(window.visibility(), QWindow::Minimized);
  EXPECT_TRUE(waitUntil([&] { return window.isActive(); }));

  window.hide();
  // Takes the handler directly, without the menu action, this time from a hidden window rather
  // than a minimised one.
  tray.handleTrayMenuClick(TrayEntry::open);
  EXPECT_TRUE(window.isVisible());
  // Opening the window twice must not have touched the quit hook.
  EXPECT_EQ(exits, 0);

  tray.menu().actions().value(1)->trigger();
  EXPECT_EQ(exits, 1);
}

TEST_F(TrayFixture, AClickHidesTheWindowOnTopAndBringsBackAnyOther) {
  // The window must be active first, since a toggle hides it only when it is on top; otherwise the
  // first toggle would bring it forward.
  showAndFocusWindow(window);
  ASSERT_TRUE(waitUntil([&] { return window.isActive(); }));
  const QPoint place = window.position();
  tray.toggleWindowFromTray();
  EXPECT_FALSE(window.isVisible());
  tray.toggleWindowFromTray();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.position(), place);
}

// Qt leaves popups out of the application's children; the tray's menu, open, is listed there
// with its entries in the current language, and an entry's press action runs it.
TEST_F(TrayFixture, TheOpenMenuIsInTheAccessibilityTreeAndItsEntriesPress) {
  tray.initTray();
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(app, nullptr);
  // Searches afresh on each call because the application's list of children changes as the menu
  // opens and closes.
  auto findMenu = [&]() -> QAccessibleInterface* {
    for (int i = 0; i < app->childCount(); ++i) {
      QAccessibleInterface* child = app->child(i);
      if (child && child->object() == &tray.menu()) return child;
    }
    return nullptr;
  };
  // The menu object already exists here but is closed, so it must not be listed.
  EXPECT_EQ(findMenu(), nullptr);

  i18n::setLocaleFromTag("de");
  tray.initTray();
  tray.menu().popup(QPoint(20, 20));
  ASSERT_TRUE(waitUntil([&] { return tray.menu().isVisible(); }));
  QAccessibleInterface* menu = findMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
  // The menu is listed after the application's other children, and index, child count and parent
  // must agree for a screen reader to walk the tree both ways.
  EXPECT_EQ(app->indexOfChild(menu), app->childCount() - 1);
  EXPECT_EQ(menu->parent(), app);
  QStringList names;
  for (int i = 0; i < menu->childCount(); ++i) names << menu->child(i)->text(QAccessible::Name);
  EXPECT_EQ(names, (QStringList{"Quorvane anzeigen", "Beenden"}));

  // Child 1 is the quit entry, matching its position in the menu; the press must raise the counter
  // and close the menu, which then leaves the tree.
  menu->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(waitUntil([&] { return exits == 1; }));
  EXPECT_TRUE(waitUntil([&] { return !tray.menu().isVisible(); }));
  EXPECT_EQ(findMenu(), nullptr);
}

}  // namespace
}  // namespace qv::shell
