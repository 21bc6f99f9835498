// The browser page in a window on the offscreen platform over the fake file source: what
// the content area shows in each state, the selection bar's actions, the keys (type to
// search, Shift and Ctrl selection, Enter, Backspace, Escape through the pop guard), the
// layout button and the breadcrumb.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "client/download_cache.hpp"
#include "screens/browser/browser_page_session.hpp"
#include "screens/browser/browser_settings.hpp"
#include "screens/browser/entry_rules.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"
#include "shell/app_context.hpp"
#include "shell/qml_modules.hpp"
#include "shell/tests/support/qml_scene.hpp"
#include "shell/tests/support/qt_app.hpp"
#include "translations/texts.hpp"

namespace qv::screens::testing {
namespace {

using shell::testing::waitUntil;

class BrowserPageTest : public ::testing::Test {
 public:
  BrowserPageTest() {
    static const bool styled = (QQuickStyle::setStyle(QStringLiteral("Material")), true);
    (void)styled;
    shell::AppContext::install(&context);
    engine.addImportPath(QStringLiteral("qrc:/"));
    loop.start();
  }
  ~BrowserPageTest() override {
    window.reset();
    delete session;
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    loop.stop();
    loop.join();
  }

  void open(DeviceType type = DeviceType::windows, bool canWrite = true) {
    source = std::make_shared<FakeFileSource>(loop.executor(), type, "Desk");
    BrowserServices services;
    services.bridge = &bridge;
    services.opened = OpenedFileSource{source, {root("r", "Share")}, canWrite, true};
    session = new BrowserPageSession(std::move(services));
    QQmlComponent component(&engine,
                            QUrl::fromLocalFile(QStringLiteral(QV_SCENE_DIR "/BrowserScene.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QObject* object = component.createWithInitialProperties(
        {{"session", QVariant::fromValue(session)}, {"settings", QVariant::fromValue(&settings)}});
    ASSERT_TRUE(object) << component.errorString().toStdString();
    window.reset(qobject_cast<QQuickWindow*>(object));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitUntil([&] { return source->requestCount() >= 1; }));
  }
  void answer(std::size_t i, std::vector<FileEntryDto> entries, bool truncated = false) {
    source->answer(i, FileListDto{std::move(entries), truncated});
    settle();
  }
  void settle(int ms = 50) {
    for (int i = 0; i < 6; ++i) {
      source->onLoop([] {});
      QCoreApplication::processEvents();
    }
    QTest::qWait(ms);
  }
  BrowserController& page() { return *session->controller(); }
  // The window and the page go, as when the page is closed.
  void close() {
    window.reset();
    delete session;
    session = nullptr;
    settle();
  }
  // Waits until the keyboard focus is on `name` (a tile's or a menu item's object name).
  bool focusOn(const char* name) {
    return waitUntil([&] {
      QQuickItem* focused = window->activeFocusItem();
      return focused && focused->objectName() == QLatin1String(name);
    });
  }
  QString focusedName() {
    QQuickItem* focused = window->activeFocusItem();
    return focused ? focused->objectName() : QStringLiteral("(none)");
  }

  // In the page and in the overlay above it (menus, dialogs).
  QQuickItem* find(const char* name) {
    QQuickItem* content = window->contentItem();
    return shell::testing::findItem(content->parentItem() ? content->parentItem() : content, name);
  }
  bool shown(const char* name) {
    QQuickItem* item = find(name);
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
  }
  void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window.get(), static_cast<Qt::Key>(k), modifiers);
    settle();
  }
  int depth() { return find("stack")->property("depth").toInt(); }
  // Drags the view down by `distance` from near its top, as a finger or the mouse pulls it.
  void pull(QQuickItem* view, int distance) {
    const QPoint start = view->mapToScene(QPointF(view->width() / 4, 20)).toPoint();
    constexpr int kSteps = 12;
    QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
    for (int i = 1; i <= kSteps; ++i)
      QTest::mouseMove(window.get(), start + QPoint(0, distance * i / kSteps), 16);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + QPoint(0, distance), 16);
    settle();
  }
  // The names of the list items a screen reader is offered: shown ones only, as it reads them.
  std::multiset<std::string> spokenRows() {
    std::multiset<std::string> names;
    std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(window.get())};
    while (!pending.empty()) {
      QAccessibleInterface* node = pending.back();
      pending.pop_back();
      if (!node || node->state().invisible) continue;
      if (node->role() == QAccessible::ListItem)
        names.insert(node->text(QAccessible::Name).toStdString());
      for (int i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i));
    }
    return names;
  }
  // Presses `item` as a screen reader does, through its accessible press action.
  void pressAccessibly(QQuickItem* item) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
    ASSERT_TRUE(node && node->actionInterface());
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
  }
  std::vector<std::string> selectedNames() {
    std::vector<std::string> names;
    for (const auto* entry : page().selectedVisibleEntries()) names.push_back(entry->name);
    return names;
  }

  bool started_ = (shell::testing::qtApp(), true);
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context{state, texts, nullptr};
  AppLoop loop{1};
  shell::QtBridge bridge{loop.executor()};
  std::shared_ptr<FakeFileSource> source;
  BrowserPageSession* session = nullptr;
  // Writes land at once, as the settings notifier's new state would.
  std::vector<std::pair<BrowserSettings::Field, bool>> writes;
  BrowserSettings settings{[this](BrowserSettings::Field field, bool on) {
                             writes.emplace_back(field, on);
                             if (field == BrowserSettings::Field::gridView)
                               settings.apply(on, true, true, true);
                           },
                           nullptr};
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

std::vector<FileEntryDto> someEntries() {
  return {folder("r", "Photos"), file("r", "notes.txt", 1536), file("r", "plan.pdf", 10240),
          file("r", "README", std::nullopt)};
}

TEST_F(BrowserPageTest, TheContentAreaFollowsTheLoadingState) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(shown("browserLoading"));
  EXPECT_FALSE(shown("entryList"));

  answer(0, {});
  EXPECT_TRUE(shown("browserEmpty"));
  EXPECT_EQ(find("browserEmpty")->property("text").toString().toStdString(),
            "This folder is empty.");

  page().reload();
  ASSERT_TRUE(waitUntil([&] { return source->requestCount() >= 2; }));
  source->fail(1, std::make_exception_ptr(std::runtime_error("gone")));
  settle();
  EXPECT_TRUE(shown("browserError"));
  EXPECT_TRUE(shown("goUpButton"));
  EXPECT_TRUE(shown("retryButton"));

  QMetaObject::invokeMethod(find("retryButton"), "clicked");
  ASSERT_TRUE(waitUntil([&] { return source->requestCount() >= 3; }));
  answer(2, someEntries(), true);
  EXPECT_TRUE(shown("entryList"));
  EXPECT_TRUE(shown("truncatedNotice"));
  EXPECT_NE(find("truncatedNotice")->property("text").toString().indexOf("4"), -1);

  // Blanks alone match nothing here: the no-match text, not the empty-folder one.
  page().openSearch();
  page().setSearchText(QStringLiteral("zzz"));
  ASSERT_TRUE(waitUntil([&] { return shown("browserEmpty"); }));
  EXPECT_EQ(find("browserEmpty")->property("text").toString().toStdString(),
            "No matching files or folders.");
}

// A new folder's rows come first: those the view keeps ready beyond its edges follow once the
// first frame of the rows is on screen, for the list and the grid.
TEST_F(BrowserPageTest, TheRowsBeyondTheViewsEdgesFollowTheFirstFrameOfANewFolder) {
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "grid" : "list");
    settings.apply(grid, true, true, true);
    ASSERT_NO_FATAL_FAILURE(open());
    QQuickItem* view = find(grid ? "entryGrid" : "entryList");
    ASSERT_TRUE(view);
    const int buffer = view->property("cacheBuffer").toInt();
    ASSERT_GT(buffer, 0);
    int bufferAtReset = -1;
    QObject::connect(page().entries(), &QAbstractItemModel::modelReset, view,
                     [&] { bufferAtReset = view->property("cacheBuffer").toInt(); });
    answer(0, someEntries());
    EXPECT_EQ(bufferAtReset, 0);
    EXPECT_TRUE(waitUntil([&] { return view->property("cacheBuffer").toInt() == buffer; }));
    window.reset();
    delete session;
    session = nullptr;
    settle();
  }
}

// The row shows what the entries model made of the entry and its download, and its trailing
// button answers the keyboard and a screen reader as a button does.
TEST_F(BrowserPageTest, ARowShowsItsEntrysTextsAndItsButtonAnswersEveryInput) {
  ASSERT_NO_FATAL_FAILURE(open());
  answer(0, someEntries());
  QQuickItem* tile = find("entry_notes.txt");
  ASSERT_TRUE(tile);
  const QString subtitle = tile->property("subtitle").toString();
  EXPECT_TRUE(subtitle.startsWith(QStringLiteral("1.50 KB"))) << subtitle.toStdString();
  const auto texts = [](QQuickItem* root) {
    QStringList out;
    std::vector<QQuickItem*> pending{root};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (item->isVisible() && item->inherits("QQuickText"))
        out << item->property("text").toString();
      if (item->isVisible() && item->inherits("qv::screens::TextLines"))
        out << item->property("text").toString() << item->property("secondText").toString();
      for (QQuickItem* child : item->childItems()) pending.push_back(child);
    }
    return out;
  };
  EXPECT_TRUE(texts(tile).contains(QStringLiteral("notes.txt")));
  EXPECT_TRUE(texts(tile).contains(subtitle));

  const QByteArray download = "entryMenu_" + QByteArray::number(EntryRulesObject::MenuDownload);
  const auto closeMenu = [&] {
    key(Qt::Key_Escape);
    return waitUntil([&] {
      settle();
      return !find(download.constData());
    });
  };
  QQuickItem* button = shell::testing::findItem(tile, "entryMenuButton");
  ASSERT_TRUE(button);
  button->forceActiveFocus(Qt::TabFocusReason);
  for (const int k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    key(k);
    EXPECT_TRUE(waitUntil([&] { return shown(download.constData()); })) << k;
    EXPECT_TRUE(closeMenu());
    button->forceActiveFocus(Qt::TabFocusReason);
  }
  pressAccessibly(button);
  EXPECT_TRUE(waitUntil([&] { return shown(download.constData()); }));
  EXPECT_TRUE(closeMenu());
  EXPECT_EQ(depth(), 2);
}

TEST_F(BrowserPageTest, TheSelectionBarFollowsTheSourceAndTheSelection) {
  struct Case {
    const char* name;
    DeviceType type;
    bool canWrite;
    std::vector<std::string> select;
    bool download, downloadEnabled, save, saveEnabled, shareEnabled, del, deleteEnabled;
  };
  const Case cases[] = {
      {"remote, a folder only",
       DeviceType::windows,
       true,
       {"Photos"},
       true,
       true,
       true,
       false,
       false,
       true,
       true},
      {"remote, a file",
       DeviceType::windows,
       true,
       {"notes.txt"},
       true,
       true,
       true,
       true,
       true,
       true,
       true},
      {"this device without write right",
       DeviceType::thisDevice,
       false,
       {"notes.txt"},
       false,
       false,
       false,
       false,
       true,
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(open(c.type, c.canWrite));
    answer(0, someEntries());
    for (const auto& name : c.select)
      page().enterSelectionMode(QString::fromStdString("r" + std::string(1, '\0') + name));
    settle();
    EXPECT_TRUE(shown("selectionCount"));
    EXPECT_FALSE(shown("searchButton"));
    EXPECT_EQ(shown("selectionDownload"), c.download);
    EXPECT_EQ(find("selectionDownload")->isEnabled(), c.downloadEnabled);
    EXPECT_EQ(shown("selectionSave"), c.save);
    EXPECT_EQ(find("selectionSave")->isEnabled(), c.saveEnabled);
    EXPECT_TRUE(shown("selectionShare"));
    EXPECT_EQ(find("selectionShare")->isEnabled(), c.shareEnabled);
    EXPECT_EQ(shown("selectionDelete"), c.del);
    EXPECT_EQ(find("selectionDelete")->isEnabled(), c.deleteEnabled);
    // The bottom bar is gone at once in selection mode.
    EXPECT_EQ(find("browserBottomBar")->height(), 0);
    window.reset();
    delete session;
    session = nullptr;
    settle();
  }
}

TEST_F(BrowserPageTest, KeysSearchSelectOpenAndGoBack) {
  ASSERT_NO_FATAL_FAILURE(open());
  answer(0, someEntries());
  // Typing opens the search with the letter typed.
  key(Qt::Key_P);
  EXPECT_TRUE(page().searchOpen());
  EXPECT_TRUE(shown("searchField"));
  // Escape closes the search first, and the page stays.
  key(Qt::Key_Escape);
  EXPECT_FALSE(page().searchOpen());
  EXPECT_EQ(depth(), 2);

  // Down focuses the first entry; Shift extends; Ctrl+A selects all.
  key(Qt::Key_Down);
  key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(selectedNames(), (std::vector<std::string>{"Photos", "notes.txt"}));
  EXPECT_TRUE(page().selectionMode());
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(page().selectedCount(), 4);
  // Escape leaves the selection first.
  key(Qt::Key_Escape);
  key(Qt::Key_Escape);
  EXPECT_FALSE(page().selectionMode());
  EXPECT_EQ(depth(), 2);

  // Enter on the folder opens it; Backspace goes back up.
  key(Qt::Key_Home);
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return source->requestCount() >= 2; }));
  answer(1, {file("r", "Photos/cat.jpg")});
  EXPECT_EQ(page().locations().size(), 3u);
  key(Qt::Key_Backspace);
  EXPECT_EQ(page().locations().size(), 2u);

  // At the top, Escape asks to close instead of popping past the guard (once it took away the
  // keyboard's entry, which landed on the folder left).
  while (page().locations().size() > 1) key(Qt::Key_Backspace);
  page().setConfirmClose(true);
  ASSERT_TRUE(waitUntil([&] { return !page().focusedKey().isEmpty(); }));
  key(Qt::Key_Escape);
  EXPECT_TRUE(page().focusedKey().isEmpty());
  EXPECT_FALSE(page().closing());
  key(Qt::Key_Escape);
  EXPECT_EQ(depth(), 2);
  EXPECT_TRUE(page().closing());
  QQuickItem* confirm = find("confirmButton");
  ASSERT_TRUE(confirm);
  QMetaObject::invokeMethod(confirm, "clicked");
  ASSERT_TRUE(waitUntil([&] { return depth() == 1; }));
  EXPECT_TRUE(waitUntil([&] { return window->property("removals").toInt() == 1; }));
}

TEST_F(BrowserPageTest, PullingTheListOrTheGridPastItsTopReloadsAsTheRefreshButtonDoes) {
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "grid" : "list");
    settings.apply(grid, true, true, true);
    ASSERT_NO_FATAL_FAILURE(open());
    answer(0, someEntries());
    const char* viewName = grid ? "entryGrid" : "entryList";
    const std::string indicator = std::string(viewName) + "Refresh";
    QQuickItem* view = find(viewName);
    ASSERT_TRUE(view && view->isVisible());
    // A short pull only moves the view.
    pull(view, 30);
    EXPECT_EQ(source->requestCount(), 1u);
    pull(view, 260);
    ASSERT_TRUE(waitUntil([&] { return source->requestCount() >= 2; }));
    EXPECT_EQ(source->describe(1), "r/");
    // The ring turns until the reload is answered; the entries stay meanwhile.
    EXPECT_TRUE(shown(indicator.c_str()));
    EXPECT_TRUE(view->isVisible());
    answer(1, someEntries());
    EXPECT_TRUE(waitUntil([&] { return !shown(indicator.c_str()); }));
    ASSERT_TRUE(shown("refreshButton"));
    QMetaObject::invokeMethod(find("refreshButton"), "clicked");
    ASSERT_TRUE(waitUntil([&] { return source->requestCount() >= 3; }));
    answer(2, someEntries());
    window.reset();
    delete session;
    session = nullptr;
    settle();
  }
}

TEST_F(BrowserPageTest, MenusAreMadeForEachOpeningAndLeaveNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(open());
  answer(0, someEntries());
  // An entry's menu: its items exist only while it is open.
  QQuickItem* entryMenu = find("entryMenuButton");
  ASSERT_TRUE(entryMenu);
  EXPECT_EQ(find("entryMenu_0"), nullptr);
  QMetaObject::invokeMethod(entryMenu, "clicked");
  ASSERT_TRUE(waitUntil([&] { return shown("entryMenu_0"); }));
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return find("entryMenu_0") == nullptr;
  }));
  EXPECT_EQ(depth(), 2);

  // The selection bar's menu likewise, and its select all still acts.
  page().enterSelectionMode(QString::fromStdString("r" + std::string(1, '\0') + "notes.txt"));
  settle();
  QMetaObject::invokeMethod(find("selectionMore"), "clicked");
  ASSERT_TRUE(waitUntil([&] { return shown("selectAllItem"); }));
  QMetaObject::invokeMethod(find("selectAllItem"), "triggered");
  settle();
  EXPECT_EQ(page().selectedCount(), 4);
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return find("selectAllItem") == nullptr;
  }));
}

TEST_F(BrowserPageTest, TheLayoutButtonStoresTheOtherLayoutAndKeepsTheSearch) {
  ASSERT_NO_FATAL_FAILURE(open());
  answer(0, someEntries());
  page().openSearch();
  page().setSearchText(QStringLiteral("n"));
  ASSERT_TRUE(waitUntil([&] { return session->visibleCount() == 2; }));
  ASSERT_TRUE(shown("layoutButton"));
  QMetaObject::invokeMethod(find("layoutButton"), "clicked");
  settle();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], std::make_pair(BrowserSettings::Field::gridView, true));
  EXPECT_TRUE(shown("entryGrid"));
  EXPECT_FALSE(shown("entryList"));
  EXPECT_TRUE(page().searchOpen());
  EXPECT_EQ(page().searchText().toStdString(), "n");
  EXPECT_EQ(session->visibleCount(), 2);
}

TEST_F(BrowserPageTest, AnEntryMenuIsMadeWhenItsButtonIsPressedAndReleasedOnceClosed) {
  ASSERT_NO_FATAL_FAILURE(open());
  answer(0, someEntries());
  const auto menuItems = [&] {
    std::vector<QQuickItem*> items;
    for (int action = 0; action < 8; ++action) {
      const QByteArray name = "entryMenu_" + QByteArray::number(action);
      if (QQuickItem* item = find(name.constData()); item && item->isVisible())
        items.push_back(item);
    }
    return items;
  };
  EXPECT_TRUE(menuItems().empty());  // no tile holds a menu before one is asked for
  QQuickItem* tile = find("entry_notes.txt");
  ASSERT_TRUE(tile);
  QQuickItem* button = shell::testing::findItem(tile, "entryMenuButton");
  ASSERT_TRUE(button);
  QTest::mouseClick(
      window.get(), Qt::LeftButton, {},
      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
  ASSERT_TRUE(waitUntil([&] { return !menuItems().empty(); }));
  // A remote file not downloaded yet: its items, each with its text, download among them.
  for (QQuickItem* item : menuItems()) EXPECT_FALSE(item->property("text").toString().isEmpty());
  EXPECT_TRUE(find("entryMenu_0"));  // download
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return menuItems().empty() && !find("entryMenu_0"); }));
  EXPECT_EQ(depth(), 2);  // Escape closed the menu, not the page
}

// A reload of the same folder keeps the tiles that stay: the screen reader's rows must still
// follow the listing, whatever was deleted, added or renamed meanwhile.
TEST_F(BrowserPageTest, AReloadOfTheSameFolderLeavesTheScreenReaderOnlyTheListedRows) {
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "grid" : "list");
    settings.apply(grid, true, true, true);
    ASSERT_NO_FATAL_FAILURE(open());
    answer(0, someEntries());
    using Names = std::multiset<std::string>;
    EXPECT_EQ(spokenRows(), (Names{"Photos", "notes.txt", "plan.pdf", "README"}));
    struct Step {
      const char* what;
      std::vector<FileEntryDto> listing;
      Names rows;
    };
    const Step steps[] = {
        {"plan.pdf deleted",
         {folder("r", "Photos"), file("r", "notes.txt", 1536), file("r", "README", std::nullopt)},
         {"Photos", "notes.txt", "README"}},
        {"a file added",
         {folder("r", "Photos"), file("r", "notes.txt", 1536), file("r", "new.txt", 1),
          file("r", "README", std::nullopt)},
         {"Photos", "new.txt", "notes.txt", "README"}},
        {"notes.txt renamed",
         {folder("r", "Photos"), file("r", "new.txt", 1), file("r", "zz.txt", 1536),
          file("r", "README", std::nullopt)},
         {"Photos", "new.txt", "zz.txt", "README"}},
        {"all but one deleted", {file("r", "README", std::nullopt)}, {"README"}},
    };
    // The deleted file's menu is open when the reload comes: it goes with its tile.
    QQuickItem* menuButton = shell::testing::findItem(find("entry_plan.pdf"), "entryMenuButton");
    ASSERT_TRUE(menuButton);
    QMetaObject::invokeMethod(menuButton, "clicked");
    const QByteArray deleteItem = "entryMenu_" + QByteArray::number(EntryRulesObject::MenuDelete);
    ASSERT_TRUE(waitUntil([&] { return shown(deleteItem.constData()); }));
    std::size_t request = 1;
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      page().reload();
      ASSERT_TRUE(waitUntil([&] {
        settle(10);
        return source->requestCount() > request;
      }));
      answer(request++, step.listing);
      EXPECT_EQ(spokenRows(), step.rows);
      EXPECT_TRUE(waitUntil([&] { return !shown(deleteItem.constData()); }));
    }
    window.reset();
    delete session;
    session = nullptr;
    settle();
  }
}

// A screen reader's press on a menu item acts and closes the menu, as a click does: a menu
// left open stays in the accessibility tree, and a kept tile's menu would act on whatever
// entry the tile shows next.
TEST_F(BrowserPageTest, AScreenReadersPressOnAMenuItemActsAndClosesTheMenu) {
  struct Case {
    const char* name;
    std::function<QQuickItem*(BrowserPageTest&)> opener;
    const char* item;
    std::function<bool(BrowserPageTest&)> acted;
  };
  const QByteArray deleteItem = "entryMenu_" + QByteArray::number(EntryRulesObject::MenuDelete);
  const Case cases[] = {
      {"an entry's delete",
       [](BrowserPageTest& t) {
         return shell::testing::findItem(t.find("entry_plan.pdf"), "entryMenuButton");
       },
       deleteItem.constData(),
       // Without a UI port the question is not asked; the menu's dispatch is what counts.
       [](BrowserPageTest&) { return true; }},
      {"the sort menu's size", [](BrowserPageTest& t) { return t.find("sortButton"); },
       "sortField_2", [](BrowserPageTest& t) { return t.page().sortField() == SortField::size; }},
      {"the selection menu's select all",
       [](BrowserPageTest& t) {
         t.page().enterSelectionMode(
             QString::fromStdString("r" + std::string(1, '\0') + "notes.txt"));
         t.settle();
         return t.find("selectionMore");
       },
       "selectAllItem", [](BrowserPageTest& t) { return t.page().selectedCount() == 4; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(open());
    answer(0, someEntries());
    QQuickItem* opener = c.opener(*this);
    ASSERT_TRUE(opener);
    pressAccessibly(opener);
    ASSERT_TRUE(waitUntil([&] { return shown(c.item); }));
    QQuickItem* item = find(c.item);
    QPointer<QObject> menu = item->property("menu").value<QObject*>();
    ASSERT_TRUE(menu);
    pressAccessibly(item);
    EXPECT_TRUE(c.acted(*this));
    EXPECT_TRUE(waitUntil([&] {
      settle(10);
      return !menu || !menu->property("opened").toBool();
    }));
    window.reset();
    delete session;
    session = nullptr;
    settle();
  }
}

// The breadcrumb: a crumb goes to its level, by a click or a screen reader's press, and the
// current one is disabled; each level makes only its own kind of crumb; a title that fits is
// shown whole and a long one is elided; the row ends at the newest level.
TEST_F(BrowserPageTest, ACrumbGoesToItsLevelAndTheRowShowsTheNewestOne) {
  ASSERT_NO_FATAL_FAILURE(open());
  answer(0, {folder("r", "Photos")});
  const std::string longName(80, 'x');
  std::size_t request = 1;
  for (const auto& listing : std::vector<std::vector<FileEntryDto>>{
           {folder("r", "Photos/" + longName)}, {file("r", "Photos/" + longName + "/a.txt")}}) {
    page().openFolderAt(0);
    ASSERT_TRUE(waitUntil([&] { return source->requestCount() > request; }));
    answer(request++, listing);
  }
  ASSERT_EQ(page().locations().size(), 4u);
  QQuickItem* home = find("breadcrumbHome");
  ASSERT_TRUE(home);
  EXPECT_TRUE(home->isEnabled());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(home)->text(QAccessible::Name), "Desk");
  EXPECT_FALSE(find("breadcrumb_0"));
  QQuickItem* crumbs[] = {find("breadcrumb_1"), find("breadcrumb_2"), find("breadcrumb_3")};
  for (QQuickItem* crumb : crumbs) ASSERT_TRUE(crumb);
  EXPECT_TRUE(crumbs[1]->isEnabled());
  EXPECT_FALSE(crumbs[2]->isEnabled());
  EXPECT_FALSE(shell::testing::findItem(crumbs[1], "buttonLabel")->property("truncated").toBool());
  EXPECT_TRUE(shell::testing::findItem(crumbs[2], "buttonLabel")->property("truncated").toBool());
  EXPECT_EQ(crumbs[2]->width(), 240);
  EXPECT_TRUE(waitUntil([&] { return find("breadcrumb")->property("atXEnd").toBool(); }));

  shell::testing::clickCentre(window.get(), crumbs[0]);
  settle();
  EXPECT_EQ(page().locations().size(), 2u);
  EXPECT_FALSE(find("breadcrumb_2"));
  EXPECT_FALSE(find("breadcrumb_1")->isEnabled());

  pressAccessibly(home);
  EXPECT_EQ(page().locations().size(), 1u);
  EXPECT_FALSE(find("breadcrumb_1"));
  EXPECT_FALSE(find("breadcrumbHome")->isEnabled());
}

// The keyboard's entry is the focused control, so that screen readers read each entry as it
// is reached; its menu opens from the keys, keeps the focus inside while open and gives it
// back to the entry; in a folder opened from the keys the arrows reach its entries.
TEST_F(BrowserPageTest, TheKeyboardsEntryHasTheFocusAndItsMenuOpensFromTheKeys) {
  ASSERT_NO_FATAL_FAILURE(open());
  answer(0, someEntries());
  key(Qt::Key_Down);
  ASSERT_TRUE(focusOn("entry_Photos")) << focusedName().toStdString();
  key(Qt::Key_Down);
  ASSERT_TRUE(focusOn("entry_notes.txt")) << focusedName().toStdString();
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(find("entry_notes.txt"));
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->state().focused);
  EXPECT_EQ(node->text(QAccessible::Name), "notes.txt");

  for (const auto& [keyCode, modifiers] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
           {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
    SCOPED_TRACE(keyCode);
    key(keyCode, modifiers);
    ASSERT_TRUE(focusOn("entryMenu_0")) << focusedName().toStdString();  // download
    // A Tab round never leaves the open menu.
    for (int i = 0; i < 6; ++i) {
      key(Qt::Key_Tab);
      EXPECT_TRUE(focusedName().startsWith("entryMenu_")) << focusedName().toStdString();
    }
    key(Qt::Key_Escape);
    EXPECT_TRUE(focusOn("entry_notes.txt")) << focusedName().toStdString();
    EXPECT_EQ(depth(), 2);
  }
  key(Qt::Key_Home);
  ASSERT_TRUE(focusOn("entry_Photos"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return source->requestCount() >= 2; }));
  answer(1, {file("r", "Photos/cat.jpg"), file("r", "Photos/dog.jpg")});
  // The keyboard lands on the new folder's first entry; Down moves on; Backspace goes up
  // onto the folder left.
  EXPECT_TRUE(focusOn("entry_cat.jpg")) << focusedName().toStdString();
  key(Qt::Key_Down);
  EXPECT_TRUE(focusOn("entry_dog.jpg")) << focusedName().toStdString();
  key(Qt::Key_Backspace);
  EXPECT_TRUE(focusOn("entry_Photos")) << focusedName().toStdString();
}

// A revealed entry that sorts last lands wholly above the bottom bar: the scroll range holds
// the list's bottom margin.
TEST_F(BrowserPageTest, ARevealedLastEntryLandsAboveTheBottomBarNarrowAndWide) {
  for (int width : {480, 1000}) {
    SCOPED_TRACE(width);
    ASSERT_NO_FATAL_FAILURE(open());
    window->resize(width, 720);
    std::vector<FileEntryDto> many;
    for (int i = 0; i < 60; ++i) many.push_back(file("r", "f" + std::to_string(100 + i) + ".txt"));
    answer(0, many);
    page().highlightKey(downloadKey(many.back()), true);
    ASSERT_TRUE(waitUntil([&] { return page().revealKey().isEmpty(); }));
    QQuickItem* list = find("entryList");
    ASSERT_TRUE(list);
    // The reveal's scroll has ended.
    ASSERT_TRUE(waitUntil([&] {
      settle(100);
      return !list->property("moving").toBool() && page().barsVisible();
    }));
    settle(600);
    QQuickItem* tile = find("entry_f159.txt");
    QQuickItem* bar = find("browserBottomBar");
    ASSERT_TRUE(tile && bar);
    const double tileBottom = tile->mapToScene(QPointF(0, tile->height())).y();
    const double barTop = bar->mapToScene(QPointF(0, 0)).y();
    EXPECT_LE(tileBottom, barTop);
    EXPECT_GE(tile->mapToScene(QPointF(0, 0)).y(), list->mapToScene(QPointF(0, 0)).y());
    close();
  }
}

// After a move in the stack the breadcrumb scrolls to its end over 350 ms, not at once.
TEST_F(BrowserPageTest, TheBreadcrumbScrollsToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(open());
  answer(0, {folder("r", "Photos")});
  QObject* scroll = window->findChild<QObject*>("breadcrumbScroll");
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->property("duration").toInt(), 350);
  QSignalSpy running(scroll, SIGNAL(runningChanged(bool)));
  std::string path = "Photos";
  std::size_t request = 1;
  for (int level = 0; level < 4; ++level) {
    path += "/" + std::string(40, static_cast<char>('a' + level));
    page().openFolderAt(0);
    ASSERT_TRUE(waitUntil([&] { return source->requestCount() > request; }));
    answer(request++, {folder("r", path)});
  }
  QQuickItem* crumbs = find("breadcrumb");
  EXPECT_TRUE(waitUntil([&] { return crumbs->property("atXEnd").toBool(); }));
  ASSERT_GE(running.count(), 2);
  EXPECT_TRUE(running.first().first().toBool());
}

// The search field's hint: "Search", or that only the shown items are filtered when the
// listing is truncated.
TEST_F(BrowserPageTest, TheSearchHintSaysWhatTheSearchCovers) {
  for (bool truncated : {false, true}) {
    SCOPED_TRACE(truncated);
    ASSERT_NO_FATAL_FAILURE(open());
    answer(0, someEntries(), truncated);
    page().openSearch();
    settle();
    QQuickItem* field = find("searchField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("placeholderText").toString().toStdString(),
              truncated ? i18n::t().browser.filterHint() : i18n::t().browser.search());
    close();
  }
}

}  // namespace
}  // namespace qv::screens::testing
