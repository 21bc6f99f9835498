// Keyboard, selection and search of the browser page: the key handler's table in list and
// grid layout, type-to-search and the search debounce on a stepped clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/object.hpp>
#include <set>
#include <tuple>

#include "client/peer_api_error.hpp"
#include "platform/protocol/error_codes.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"

namespace qv::screens::testing {
namespace {

using namespace std::chrono_literals;

// Sends keys and selection calls to a page of numbered files and checks the cursor, the anchor,
// the selection and the rows. openFiles answers the first listing, press feeds one key to the
// page, and position turns an entry's key back into its number, so the tables can be written in
// numbers. The search tests step the clock by hand instead of waiting. The reload tests add
// RowMirror, which follows the model's signals alone and is then compared with the model. Replies
// go by request number, so untilRequests comes before a reply to a new request.
constexpr int kFiles = 12;

// The leading zero makes the order by name the order by number, f02 before f10, so file i stands
// in row i as long as no folder is listed.
std::string nameOf(int i) {
  return std::string("f") + (i < 10 ? "0" : "") + std::to_string(i) + ".txt";
}
std::string keyOf(int i) {
  return std::string("r") + '\0' + nameOf(i);
}
QString qkeyOf(int i) {
  return QString::fromStdString(keyOf(i));
}

// Only the key has to be given; the rest defaults to a plain first press without text. Text
// matters for keys that could also be typed, such as Space.
struct Key {
  int key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  KeyPhase phase = KeyPhase::down;
  QString text = {};
};

class BrowserKeyboardTest : public BrowserFixture {
 protected:
  void openFiles(int count = kFiles, std::vector<FileEntryDto> extra = {}) {
    open({root("r", "Share")});
    untilRequests(1);
    std::vector<FileEntryDto> entries = std::move(extra);
    // Sent from the last to the first, so a rising order on the page shows that the page sorted
    // it.
    for (int i = count - 1; i >= 0; --i) entries.push_back(file("r", nameOf(i)));
    answer(0, std::move(entries));
  }
  bool press(const Key& k, bool focusInPage = true) {
    return page->handleBrowserKey(k.key, k.modifiers, k.text, k.phase, focusInPage);
  }
  // Gives -1 for no key and -2 for a key that is none of the twelve files, such as a folder's, so
  // a test can tell an absent cursor from one on something unexpected.
  int position(const QString& key) {
    if (key.isEmpty()) return -1;
    for (int i = 0; i < kFiles; ++i) {
      if (qkeyOf(i) == key) return i;
    }
    return -2;
  }
  // Goes over the stored keys, which include selected entries that a search hides at the moment.
  std::set<int> selected() {
    std::set<int> out;
    for (const auto& key : page->selectedKeys()) out.insert(position(QString::fromStdString(key)));
    return out;
  }
};

TEST_F(BrowserKeyboardTest, KeyTable) {
  // setup runs on the open page before the first key. height is the viewport's, and anchor is the
  // row from which Shift extends a range.
  struct Case {
    const char* name;
    bool grid;
    std::optional<double> height;  // absent: the list has no scroll position yet
    std::function<void(BrowserController&)> setup;
    std::vector<Key> keys;
    bool handled;  // of the last key
    int focus;     // -1 none
    std::set<int> selection;
    int anchor;  // -1 none
    bool selectionMode;
  };
  auto focusOn = [](int i) { return [i](BrowserController& p) { p.moveFocusTo(i, false); }; };
  auto nothing = [](BrowserController&) {};
  const Key down{Qt::Key_Down}, up{Qt::Key_Up}, left{Qt::Key_Left}, right{Qt::Key_Right};
  // Shift extends from where the cursor stood at the first step. From row 2, three steps down
  // select 2 to 5 with the anchor on 2, and one step up then shrinks the range to 2 to 4 instead
  // of starting a new one.
  const Key shiftDown{Qt::Key_Down, Qt::ShiftModifier}, shiftUp{Qt::Key_Up, Qt::ShiftModifier};
  // The grid has four columns here: down goes from 1 to 5 and up from 6 to 2. A page is 10 entries
  // in a list 480 high and two rows, 8 entries, in a grid 400 high. While there is no height yet,
  // the list moves by 8, and page up in the grid takes 11 to 0. Shift+End after select all keeps
  // only 3 to 11, because a range replaces the selection instead of adding to it.
  const std::vector<Case> cases{
      {"down without focus takes the first", false, 480, nothing, {down}, true, 0, {}, -1, false},
      {"up without focus takes the last", false, 480, nothing, {up}, true, 11, {}, -1, false},
      {"down moves one", false, 480, focusOn(2), {down}, true, 3, {}, -1, false},
      {"down stops at the end", false, 480, focusOn(11), {down}, true, 11, {}, -1, false},
      {"shift down three times",
       false,
       480,
       focusOn(2),
       {shiftDown, shiftDown, shiftDown},
       true,
       5,
       {2, 3, 4, 5},
       2,
       true},
      {"then shift up",
       false,
       480,
       focusOn(2),
       {shiftDown, shiftDown, shiftDown, shiftUp},
       true,
       4,
       {2, 3, 4},
       2,
       true},
      {"shift end after select all",
       false,
       480,
       focusOn(3),
       {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_End, Qt::ShiftModifier}},
       true,
       11,
       {3, 4, 5, 6, 7, 8, 9, 10, 11},
       3,
       true},
      {"select all anchors on the first without focus",
       false,
       480,
       nothing,
       {{Qt::Key_A, Qt::ControlModifier}},
       true,
       -1,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       0,
       true},
      {"selection without focus starts at the anchor",
       false,
       480,
       [](BrowserController& p) { p.enterSelectionMode(qkeyOf(5)); },
       {down},
       true,
       6,
       {5},
       5,
       true},
      {"page down in a list 480 high",
       false,
       480,
       focusOn(0),
       {{Qt::Key_PageDown}},
       true,
       10,
       {},
       -1,
       false},
      {"page down in a grid 400 high",
       true,
       400,
       focusOn(0),
       {{Qt::Key_PageDown}},
       true,
       8,
       {},
       -1,
       false},
      {"page down before a scroll position, list",
       false,
       std::nullopt,
       focusOn(0),
       {{Qt::Key_PageDown}},
       true,
       8,
       {},
       -1,
       false},
      {"page up before a scroll position, grid",
       true,
       std::nullopt,
       focusOn(11),
       {{Qt::Key_PageUp}},
       true,
       0,
       {},
       -1,
       false},
      {"grid down moves a row", true, 600, focusOn(1), {down}, true, 5, {}, -1, false},
      {"grid up moves a row", true, 600, focusOn(6), {up}, true, 2, {}, -1, false},
      {"grid right", true, 600, focusOn(1), {right}, true, 2, {}, -1, false},
      {"grid left", true, 600, focusOn(1), {left}, true, 0, {}, -1, false},
      {"list left is not handled", false, 480, focusOn(1), {left}, false, 1, {}, -1, false},
      {"home and end",
       false,
       480,
       focusOn(4),
       {{Qt::Key_End}, {Qt::Key_Home}},
       true,
       0,
       {},
       -1,
       false},
      {"shift home",
       false,
       480,
       focusOn(3),
       {{Qt::Key_Home, Qt::ShiftModifier}},
       true,
       0,
       {0, 1, 2, 3},
       3,
       true},
      {"escape removes only the cursor",
       false,
       480,
       [](BrowserController& p) {
         // A plain move to 2 and an extending move to 4 select 2 to 4 with the anchor on 2. Escape
         // must then take away the cursor alone.
         p.moveFocusTo(2, false);
         p.moveFocusTo(4, true);
       },
       {{Qt::Key_Escape}},
       true,
       -1,
       {2, 3, 4},
       2,
       true},
      {"space toggles into selection",
       false,
       480,
       focusOn(4),
       {{Qt::Key_Space, {}, KeyPhase::down, " "}},
       true,
       4,
       {4},
       4,
       true},
      {"space twice leaves selection",
       false,
       480,
       focusOn(4),
       {{Qt::Key_Space, {}, KeyPhase::down, " "}, {Qt::Key_Space, {}, KeyPhase::down, " "}},
       true,
       4,
       {},
       -1,
       false},
      {"space repeat does nothing",
       false,
       480,
       focusOn(4),
       {{Qt::Key_Space, {}, KeyPhase::repeat, " "}},
       false,
       4,
       {},
       -1,
       false},
      {"a release is handled without a move",
       false,
       480,
       focusOn(4),
       {{Qt::Key_Down, {}, KeyPhase::up}},
       true,
       4,
       {},
       -1,
       false},
      {"a repeat moves",
       false,
       480,
       focusOn(4),
       {{Qt::Key_Down, {}, KeyPhase::repeat}},
       true,
       5,
       {},
       -1,
       false},
      {"control c is not handled",
       false,
       480,
       focusOn(4),
       {{Qt::Key_C, Qt::ControlModifier}},
       false,
       4,
       {},
       -1,
       false},
      {"alt arrows are not handled",
       false,
       480,
       focusOn(4),
       {{Qt::Key_Down, Qt::AltModifier}},
       false,
       4,
       {},
       -1,
       false},
      {"enter on a file asks to open it",
       false,
       480,
       focusOn(4),
       {{Qt::Key_Return}},
       true,
       4,
       {},
       -1,
       false},
      {"enter without a focused entry",
       false,
       480,
       nothing,
       {{Qt::Key_Return}},
       false,
       -1,
       {},
       -1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case, so no cursor, anchor or selection carries over.
    openFiles();
    // The viewport belongs to the fixture and outlives the page, so both fields are set every
    // time; otherwise a case without a height would inherit the one before it.
    viewport.scrollable = c.height.has_value();
    viewport.height = c.height;
    page->setGridView(c.grid);
    c.setup(*page);
    bool handled = false;
    for (const auto& key : c.keys) handled = press(key);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(position(page->focusedKey()), c.focus);
    EXPECT_EQ(selected(), c.selection);
    // The anchor is checked apart from the cursor because the two can differ: select all without a
    // cursor anchors on row 0 and still leaves no cursor.
    EXPECT_EQ(position(page->anchorKey()), c.anchor);
    EXPECT_EQ(page->selectionMode(), c.selectionMode);
    // The bars are hidden exactly while selection mode is on.
    EXPECT_EQ(page->barsVisible(), !c.selectionMode);
    page.reset();
  }
}

TEST_F(BrowserKeyboardTest, RightToLeftGridSwapsLeftAndRight) {
  openFiles();
  page->setGridView(true);
  page->setRightToLeft(true);
  page->moveFocusTo(1, false);
  // From right to left, entry 0 stands at the right edge, so Right leads back from 1 to 0 and Left
  // on to 1 again.
  EXPECT_TRUE(press({Qt::Key_Right}));
  EXPECT_EQ(position(page->focusedKey()), 0);
  EXPECT_TRUE(press({Qt::Key_Left}));
  EXPECT_EQ(position(page->focusedKey()), 1);
}

TEST_F(BrowserKeyboardTest, EdgesOfTheListEmptyOneEntryRemovedFocusAndNoPageFocus) {
  openFiles(0);
  // The key counts as handled even though there is no entry to put the cursor on.
  EXPECT_TRUE(press({Qt::Key_Down}));
  EXPECT_TRUE(page->focusedKey().isEmpty());
  EXPECT_TRUE(press({Qt::Key_A, Qt::ControlModifier}));
  // Select all in an empty folder selects nothing and must not leave the page in selection mode.
  EXPECT_FALSE(page->selectionMode());

  openFiles(1);
  EXPECT_TRUE(press({Qt::Key_Up}));
  EXPECT_EQ(position(page->focusedKey()), 0);
  // A move by a page stops at the last row, which here is also the first.
  EXPECT_TRUE(press({Qt::Key_PageDown}));
  EXPECT_EQ(position(page->focusedKey()), 0);
  EXPECT_FALSE(press({Qt::Key_Down}, false));  // the focus is elsewhere

  openFiles();
  page->moveFocusTo(5, false);
  // f05 gets the cursor and the selection, so one reload without it shows what becomes of both.
  page->toggleFocusedSelection(qkeyOf(5));
  page->load();
  untilRequests(2);
  answer(1, {file("r", nameOf(0)), file("r", nameOf(1))});
  // The reload kept the cursor's key, which matches nothing now.
  EXPECT_EQ(page->focusedKey(), qkeyOf(5));
  EXPECT_EQ(page->selectedCount(), 0);
  // The selected entry is gone and the count is 0, yet the mode stays: a reload does not end it,
  // unlike toggling off the last entry.
  EXPECT_TRUE(page->selectionMode());
  // A cursor key that matches no row is treated like no cursor, so Down starts at the first row.
  EXPECT_TRUE(press({Qt::Key_Down}));
  EXPECT_EQ(position(page->focusedKey()), 0);
}

TEST_F(BrowserKeyboardTest, TheSelectionCountsAndExtendsOnlyOverVisibleEntries) {
  openFiles();
  page->toggleFocusedSelection(qkeyOf(1));
  page->toggleFocusedSelection(qkeyOf(10));
  EXPECT_EQ(page->selectedCount(), 2);
  page->setSearchText("f0");  // f00 to f09
  // The new text takes effect only when the debounce has run out on the stepped clock.
  clock->advance(kSearchDebounce);
  // f01.txt matches "f0" and counts, f10.txt is hidden and does not.
  EXPECT_EQ(page->selectedCount(), 1);
  ASSERT_EQ(page->selectedVisibleEntries().size(), 1u);
  EXPECT_EQ(page->selectedVisibleEntries()[0]->name, "f01.txt");
  EXPECT_EQ(page->selectedKeys().size(), 2u);  // the hidden one stays stored

  // Shift from the anchor (f10, hidden) starts at the cursor's target.
  page->moveFocusTo(3, true);
  // The range replaced the whole stored selection, so the hidden f10 is no longer selected either.
  EXPECT_EQ(selected(), (std::set<int>{3}));
  // Row 3 became the anchor with the move before, so going up to 1 selects 1 to 3.
  page->moveFocusTo(1, true);
  EXPECT_EQ(selected(), (std::set<int>{1, 2, 3}));
  page->invertSelection();
  // Inverting works on the ten visible entries: 0 to 9 without 1, 2 and 3 leaves seven.
  EXPECT_EQ(selected(), (std::set<int>{0, 4, 5, 6, 7, 8, 9}));
  page->setSearchText("");
  clock->advance(kSearchDebounce);
  // Still seven with every row back: f10 and f11 were hidden during the inversion and were not
  // picked up by it.
  EXPECT_EQ(page->selectedCount(), 7);
}

TEST_F(BrowserKeyboardTest, TogglingKeepsTheAnchorOnASelectedEntry) {
  openFiles();
  page->enterSelectionMode(qkeyOf(2));
  page->toggleEntrySelection(qkeyOf(7));
  page->toggleEntrySelection(qkeyOf(4));
  // The anchor goes to the entry that was selected last.
  EXPECT_EQ(position(page->anchorKey()), 4);
  page->toggleEntrySelection(qkeyOf(4));
  EXPECT_EQ(position(page->anchorKey()), 2);  // the first remaining in insertion order
  page->toggleEntrySelection(qkeyOf(2));
  page->toggleEntrySelection(qkeyOf(7));
  // Toggling off the last selected entry ends the mode, and with it go the anchor and the hidden
  // bars.
  EXPECT_FALSE(page->selectionMode());
  EXPECT_TRUE(page->anchorKey().isEmpty());
  EXPECT_TRUE(page->barsVisible());
}

TEST_F(BrowserKeyboardTest, EnterOpensAFocusedFolderOnceWhateverTheRepeats) {
  openFiles(2, {folder("r", "docs")});
  // Folders come before files, so row 0 is docs.
  page->moveFocusTo(0, false);
  EXPECT_TRUE(press({Qt::Key_Return}));
  untilRequests(2);
  EXPECT_EQ(source->describe(1), "r/docs");
  // Repeats and the release are turned down. If they counted, a held Enter could go on into an
  // entry of the folder that has just opened.
  EXPECT_FALSE(press({Qt::Key_Return, {}, KeyPhase::repeat}));
  EXPECT_FALSE(press({Qt::Key_Return, {}, KeyPhase::up}));
  answer(1, {});
  EXPECT_EQ(currentPath(), "r/docs");
  EXPECT_EQ(source->requestCount(), 2u);
  // The cursor does not come along into the new folder; focusLanding places it when asked to.
  EXPECT_TRUE(page->focusedKey().isEmpty());
}

TEST_F(BrowserKeyboardTest, AfterAMoveFromTheKeysTheCursorLandsOnTheFirstEntryOrTheFolderLeft) {
  openFiles(2, {folder("r", "a"), folder("r", "b")});
  // Sorted: the folders a and b, then the files.
  page->moveFocusTo(1, false);
  ASSERT_TRUE(press({Qt::Key_Return}));
  untilRequests(2);
  answer(1, {file("r", "b/inner.txt"), file("r", "b/other.txt")});
  EXPECT_EQ(currentPath(), "r/b");
  EXPECT_TRUE(page->focusedKey().isEmpty());
  page->focusLanding();
  EXPECT_EQ(page->focusedKey(), QString::fromStdString(std::string("r") + '\0' + "b/inner.txt"));

  // Back up: the folder just left, not the first entry.
  ASSERT_TRUE(press({Qt::Key_Backspace}));
  EXPECT_EQ(currentPath(), "r/");
  page->focusLanding();
  EXPECT_EQ(page->focusedKey(), QString::fromStdString(std::string("r") + '\0' + "b"));

  // Up to the roots: the shared folder left.
  ASSERT_TRUE(press({Qt::Key_Backspace}));
  EXPECT_EQ(currentPath(), "roots");
  page->focusLanding();
  // A root's key has nothing behind the NUL, so "r" and the NUL are the whole key.
  EXPECT_EQ(page->focusedKey(), QString::fromStdString(std::string("r") + '\0'));

  // A level not listed yet (the page opened deeper): the cursor lands once the listing came.
  open({root("s", "Photos")}, DeviceType::windows, "s", "2024/trip");
  untilRequests(1);
  answer(0, {file("s", "2024/trip/a.jpg")});
  ASSERT_TRUE(press({Qt::Key_Backspace}));
  // The parent's listing has not come, so there is no row to land on. The request is remembered
  // and met when the listing arrives, with the cursor on trip, the folder left, and not on home,
  // which sorts first.
  page->focusLanding();
  EXPECT_TRUE(page->focusedKey().isEmpty());
  untilRequests(2);
  answer(1, {folder("s", "2024/home"), folder("s", "2024/trip")});
  EXPECT_EQ(page->focusedKey(), QString::fromStdString(std::string("s") + '\0' + "2024/trip"));
}

TEST_F(BrowserKeyboardTest, F5ReloadsOnceWhateverTheRepeatsAndKeepsTheSelection) {
  openFiles();
  page->enterSelectionMode(qkeyOf(3));
  EXPECT_TRUE(press({Qt::Key_F5}));
  untilRequests(2);
  EXPECT_EQ(source->describe(1), "r/");
  // The repeat and the release count as handled but load nothing, which the request count of two
  // confirms further down.
  EXPECT_TRUE(press({Qt::Key_F5, {}, KeyPhase::repeat}));
  EXPECT_TRUE(press({Qt::Key_F5, {}, KeyPhase::up}));
  // With a modifier it is not the page's key.
  EXPECT_FALSE(press({Qt::Key_F5, Qt::ControlModifier}));
  // f03 moves from row 3 to row 0. The selection is held by key and not by row, so it stays on
  // f03.
  answer(1, {file("r", nameOf(3))});
  EXPECT_EQ(source->requestCount(), 2u);
  EXPECT_TRUE(page->selectionMode());
  EXPECT_EQ(selected(), std::set<int>{3});
}

TEST_F(BrowserKeyboardTest, TypingOpensTheSearchAndTheSearchFieldSharesEscapeAndBackspace) {
  openFiles();
  struct Case {
    const char* name;
    Key key;
    bool consumed;
    bool searchOpen;
  };
  // Control A selects all although it carries the text "a", so the modifier is looked at before
  // the text. Space does not start a search even when no entry has the cursor, and Escape with
  // nothing to close is left unhandled.
  const std::vector<Case> closed{
      {"a letter opens the search", {Qt::Key_R, {}, KeyPhase::down, "r"}, true, true},
      {"space opens nothing", {Qt::Key_Space, {}, KeyPhase::down, " "}, false, false},
      {"control a is select all",
       {Qt::Key_A, Qt::ControlModifier, KeyPhase::down, "a"},
       true,
       false},
      {"a repeat opens nothing", {Qt::Key_R, {}, KeyPhase::repeat, "r"}, false, false},
      {"escape without a search", {Qt::Key_Escape}, false, false},
  };
  for (const auto& c : closed) {
    SCOPED_TRACE(c.name);
    // One case leaves the search open and another leaves every file selected, so both are undone
    // before each key.
    page->leaveSelectionMode();
    page->closeSearch();
    EXPECT_EQ(press(c.key), c.consumed);
    EXPECT_EQ(page->searchOpen(), c.searchOpen);
  }
  page->closeSearch();
  page->enterSelectionMode(qkeyOf(1));
  EXPECT_TRUE(press({Qt::Key_F, {}, KeyPhase::down, "f"}));
  EXPECT_EQ(page->searchText(), "f");
  EXPECT_FALSE(page->selectionMode());  // opening the search leaves the selection

  // In the field: text is edited by the field, an empty one closes on Backspace.
  EXPECT_FALSE(page->handleSearchFieldKey(Qt::Key_Backspace, 0, {}, 0));
  page->setSearchText("");
  // The last argument is the key's phase as a number: 0 is a press, 1 a repeat and 2 a release.
  EXPECT_TRUE(page->handleSearchFieldKey(Qt::Key_Backspace, 0, {}, 0));
  EXPECT_FALSE(page->searchOpen());

  page->openSearch("x");
  EXPECT_TRUE(page->handleSearchFieldKey(Qt::Key_Escape, 0, {}, 1));  // repeat: consumed only
  EXPECT_TRUE(page->searchOpen());
  EXPECT_TRUE(page->handleSearchFieldKey(Qt::Key_Escape, 0, {}, 0));
  EXPECT_FALSE(page->searchOpen());
  EXPECT_TRUE(page->searchText().isEmpty());
  // The release then belongs to whoever else listens for Escape.
  EXPECT_FALSE(page->handleSearchFieldKey(Qt::Key_Escape, 0, {}, 2));
}

TEST_F(BrowserKeyboardTest, EnterDuringTheSearchDebounceOpensTheFocusedFolder) {
  open({root("r", "Share")});
  untilRequests(1);
  answer(0, {folder("r", "b2"), folder("r", "a"), folder("r", "b1")});
  page->moveFocusTo(2, false);  // b2, third on screen
  page->openSearch();
  page->setSearchText("b");  // would make b2 the second row, where b1 still is on screen
  // The rows are a, b1, b2 with the cursor on row 2, and the waiting search would make them b1,
  // b2. The clock is not stepped, so the old rows still show, and Enter has to open b2 whichever
  // of the two lists is current.
  EXPECT_TRUE(press({Qt::Key_Return}));
  untilRequests(2);
  EXPECT_EQ(source->describe(1), "r/b2");
}

TEST_F(BrowserKeyboardTest, TheVisibleListFollowsTheSearch100MsAfterTheLastKeystroke) {
  openFiles();
  page->openSearch();
  page->setSearchText("f0");
  clock->advance(60ms);
  // A new keystroke starts the wait again. The 99 ms that follow end 159 ms after the first text,
  // and still nothing may change until 1 ms more has passed.
  page->setSearchText("f01");
  clock->advance(99ms);
  EXPECT_EQ(page->entries()->rowCount(), kFiles);
  // A reset makes a view build all its rows anew, so the count is kept to show that the filter
  // took out eleven rows and left the twelfth alone.
  const auto resets = page->entries()->resets();
  clock->advance(1ms);
  EXPECT_EQ(visibleNames(), std::vector<std::string>{"f01.txt"});
  EXPECT_EQ(page->entries()->rowCount(), 1);
  EXPECT_EQ(page->entries()->resets(), resets);  // rows removed, not a reset

  page->setSearchText("  F1  ");
  page->chooseSortField(SortField::name);  // another rebuild takes the current text at once
  // The page was already sorted by name, so choosing name again turns the order round and f11
  // comes first. The text matches without its blanks and in either letter case.
  EXPECT_EQ(visibleNames(), (std::vector<std::string>{"f11.txt", "f10.txt"}));
  page->closeSearch();
  clock->advance(kSearchDebounce);
  EXPECT_EQ(page->entries()->rowCount(), kFiles);
}

// What a view holds of the model's rows (name and flags), kept only from the model's signals:
// a change the model forgets to tell leaves it behind the model.
class RowMirror {
 public:
  using Row = std::tuple<QString, bool, bool, bool>;  // name, selected, focused, revealed
  explicit RowMirror(BrowserEntriesModel* model) : model_(model) {
    using M = BrowserEntriesModel;
    // The starting rows are read once; after this the copy changes only when a signal says so.
    readAll();
    QObject::connect(model, &M::modelReset, &context_, [this] { readAll(); });
    // Qt sends this signal when the rows are already in the model, so they can be read here. Going
    // up from a puts each row at its final index.
    QObject::connect(model, &M::rowsInserted, &context_, [this](const QModelIndex&, int a, int b) {
      for (int r = a; r <= b; ++r) rows_.insert(rows_.begin() + r, read(r));
    });
    QObject::connect(model, &M::rowsRemoved, &context_, [this](const QModelIndex&, int a, int b) {
      // Both ends of the signal's range are included, while erase stops before its second
      // argument, hence the + 1.
      rows_.erase(rows_.begin() + a, rows_.begin() + b + 1);
    });
    QObject::connect(model, &M::dataChanged, &context_,
                     [this](const QModelIndex& top, const QModelIndex& bottom,
                            const QList<int>& roles) {
                       // Entering or leaving selection mode changes every row's trailing
                       // control: one announcement for all, kept apart from the steps' own.
                       if (roles == QList<int>{BrowserEntriesModel::TrailingRole}) {
                         trailingTold.push_back({top.row(), bottom.row()});
                       } else {
                         told.push_back({top.row(), bottom.row()});
                       }
                       // Only the rows that were told are read again. A row that changed without a
                       // signal keeps its old values here, and matchesModel finds the difference.
                       for (int r = top.row(); r <= bottom.row(); ++r) rows_[r] = read(r);
                     });
  }
  bool matchesModel() const {
    // Equal counts are needed before the loop, which uses the model's row numbers on rows_.
    if (static_cast<int>(rows_.size()) != model_->rowCount()) return false;
    for (int r = 0; r < model_->rowCount(); ++r) {
      if (rows_[r] != read(r)) return false;
    }
    return true;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& row : rows_) out.push_back(std::get<0>(row).toStdString());
    return out;
  }
  // The rows told by dataChanged since the last clear, each as its first and last row.
  std::vector<std::pair<int, int>> told;
  // The trailing controls' announcements since the last clear.
  std::vector<std::pair<int, int>> trailingTold;

 private:
  // Trailing controls are not part of a Row, so matchesModel says nothing about them; trailingTold
  // is what covers them.
  Row read(int r) const {
    const QModelIndex at = model_->index(r);
    using M = BrowserEntriesModel;
    return {at.data(M::NameRole).toString(), at.data(M::SelectedRole).toBool(),
            at.data(M::FocusedRole).toBool(), at.data(M::RevealedRole).toBool()};
  }
  void readAll() {
    rows_.clear();
    for (int r = 0; r < model_->rowCount(); ++r) rows_.push_back(read(r));
  }
  BrowserEntriesModel* model_;
  // Stands as the receiver of the connections. Qt cuts them when it is destroyed, so a model that
  // outlives the mirror does not call into it.
  QObject context_;
  std::vector<Row> rows_;
};

TEST_F(BrowserKeyboardTest, SelectionStepsTellOnlyTheRowsTheyChange) {
  openFiles();
  page->moveFocusTo(0, false);
  // Made after the cursor is on row 0, so that first move is not among the rows told.
  RowMirror mirror(page->entries());
  for (int step = 1; step <= 3; ++step) {
    mirror.told.clear();
    mirror.trailingTold.clear();
    EXPECT_TRUE(press({Qt::Key_Down, Qt::ShiftModifier}));
    std::set<int> rows;
    for (const auto& [top, bottom] : mirror.told) {
      // Each announcement has to cover a single row; a range would make a view refresh rows that
      // did not change.
      EXPECT_EQ(top, bottom) << "step " << step;
      rows.insert(top);
    }
    // The row left (focus and marker) and the row reached; the first step also selects row 0.
    EXPECT_EQ(rows, (step == 1 ? std::set<int>{0, 1} : std::set<int>{step - 1, step}));
    // Only the first step enters selection mode.
    EXPECT_EQ(mirror.trailingTold,
              (step == 1 ? std::vector<std::pair<int, int>>{{0, page->entries()->rowCount() - 1}}
                         : std::vector<std::pair<int, int>>{}));
    EXPECT_TRUE(mirror.matchesModel()) << "step " << step;
  }
  mirror.told.clear();
  page->selectAll();  // many rows at once: told together
  EXPECT_TRUE(mirror.matchesModel());
  page->leaveSelectionMode();
  EXPECT_TRUE(mirror.matchesModel());
  EXPECT_EQ(page->selectedCount(), 0);
}

TEST_F(BrowserKeyboardTest, AReloadOfTheFolderKeepsTheRowsThatStayAndMovesOnlyTheOthers) {
  openFiles(4);  // f00..f03
  page->enterSelectionMode(qkeyOf(2));
  RowMirror mirror(page->entries());
  const auto resets = page->entries()->resets();
  EXPECT_TRUE(press({Qt::Key_F5}));
  untilRequests(2);
  // f01 gone, f05 and a folder new, f03 grown.
  answer(1, {file("r", nameOf(5)), file("r", nameOf(3), 99), file("r", nameOf(2)),
             file("r", nameOf(0)), folder("r", "dir")});
  EXPECT_EQ(visibleNames(),
            (std::vector<std::string>{"dir", "f00.txt", "f02.txt", "f03.txt", "f05.txt"}));
  EXPECT_EQ(page->entries()->resets(), resets);
  EXPECT_TRUE(mirror.matchesModel());
  // The rows are now dir, f00, f02, f03, f05. f03 kept its row object but has grown, so its new
  // size has to be told as a change.
  EXPECT_EQ(page->entries()->index(3).data(BrowserEntriesModel::SizeBytesRole).toLongLong(), 99);
  // f02 is in row 2 again, since f01 left above it and dir came in; the selection follows its key
  // in any case.
  EXPECT_EQ(selected(), std::set<int>{2});
  EXPECT_EQ(page->selectedCount(), 1);
  EXPECT_TRUE(page->selectionHasFiles());
}

// A reload of the same folder after changes made there: the rows follow the listing, told
// through the model's signals only, and the selection and its counts follow the entries.
TEST_F(BrowserKeyboardTest, AReloadAfterChangesLeavesOnlyTheListedRowsAndTheirSelection) {
  struct Case {
    const char* name;
    bool bySize;
    std::vector<FileEntryDto> listing;
    std::vector<std::string> rows;
    int selected, selectedFiles;
  };
  // Before: f00 (size 1), f01 (2), f02 (3), f03 (4), with f01 and f02 selected.
  const Case cases[] = {
      {"a selected file deleted",
       false,
       {file("r", nameOf(0), 1), file("r", nameOf(2), 3), file("r", nameOf(3), 4)},
       {"f00.txt", "f02.txt", "f03.txt"},
       1,
       1},
      {"the first and the last deleted",
       false,
       {file("r", nameOf(1), 2), file("r", nameOf(2), 3)},
       {"f01.txt", "f02.txt"},
       2,
       2},
      {"all but one deleted", false, {file("r", nameOf(3), 4)}, {"f03.txt"}, 0, 0},
      {"a selected file renamed, a folder added",
       false,
       {file("r", nameOf(0), 1), file("r", nameOf(1), 2), file("r", "z.txt", 3),
        file("r", nameOf(3), 4), folder("r", "dir")},
       {"dir", "f00.txt", "f01.txt", "f03.txt", "z.txt"},
       1,
       1},
      {"sizes changed, sorted by size",
       true,
       {file("r", nameOf(0), 9), file("r", nameOf(1), 2), file("r", nameOf(2), 1),
        file("r", nameOf(3), 4)},
       {"f02.txt", "f01.txt", "f03.txt", "f00.txt"},
       2,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open({root("r", "Share")});
    untilRequests(1);
    answer(0, {file("r", nameOf(3), 4), file("r", nameOf(1), 2), file("r", nameOf(0), 1),
               file("r", nameOf(2), 3)});
    // The first sizes run from 1 to 4 in name order. The reload brings 9, 2, 1 and 4, which turns
    // the order into f02, f01, f03, f00, so rows that stay have to move.
    if (c.bySize) page->chooseSortField(static_cast<int>(SortField::size));
    page->enterSelectionMode(qkeyOf(1));
    page->toggleEntrySelection(qkeyOf(2));
    {
      // The block ends the mirror before page.reset() below takes away the model it points to.
      RowMirror mirror(page->entries());
      page->reload();
      untilRequests(2);
      answer(1, c.listing);
      EXPECT_EQ(mirror.names(), c.rows);
      EXPECT_TRUE(mirror.matchesModel());
      // A renamed file comes back under a new key, so for the page the selected f02 is gone and
      // z.txt is a new, unselected entry: two selected become one.
      EXPECT_EQ(page->selectedCount(), c.selected);
      EXPECT_EQ(page->selectionCounts().files, c.selectedFiles);
      EXPECT_EQ(page->selectedVisibleEntries().size(), static_cast<std::size_t>(c.selected));
    }
    page.reset();
    settle();
  }
}

// Rename, new folder and delete each change the listing at once and then reload it: the rows
// a view holds stay those of the listing through every step.
TEST_F(BrowserKeyboardTest, ChangesMadeHereAndTheirReloadsKeepTheViewsRowsTrue) {
  open({root("r", "Share")});
  untilRequests(1);
  const auto listing = [](std::vector<std::string> names) {
    std::vector<FileEntryDto> out;
    // The host's own order, not the page's.
    std::sort(names.begin(), names.end());
    // A name without a dot is taken for a folder, here many and "Archive 2026".
    for (auto it = names.begin(); it != names.end(); ++it)
      out.push_back(it->find('.') == std::string::npos ? folder("r", *it) : file("r", *it));
    return out;
  };
  answer(0, listing({"many", "doomed.txt", "draft.txt", "keep.txt", "report.bin"}));
  // One mirror follows all three steps, so a row left wrong by an early step also shows in the
  // later ones.
  RowMirror mirror(page->entries());
  source->setOnRename([](const ChangeCall& call) { return file("r", call.name); });
  source->setOnMakeFolder([](const ChangeCall& call) { return folder("r", call.name); });
  const auto key = [](const std::string& name) {
    // The NUL is built as a string of length one, because adding the literal "\0" would add
    // nothing.
    return QString::fromStdString("r" + std::string(1, '\0') + name);
  };
  // listed serves twice: it is what the page must show before the reload is answered, and what the
  // reload then answers.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> listed;
  };
  const Step steps[] = {
      {"rename",
       [&] {
         ui->queueNameInput("final.txt");
         actions->renameEntryAction(key("draft.txt"));
       },
       {"many", "doomed.txt", "final.txt", "keep.txt", "report.bin"}},
      {"new folder",
       [&] {
         ui->queueNameInput("Archive 2026");
         actions->createFolderAction();
       },
       {"Archive 2026", "many", "doomed.txt", "final.txt", "keep.txt", "report.bin"}},
      {"delete",
       [&] {
         // One yes for the trash and one for the permanent delete; both have to be queued before
         // the action asks.
         ui->queueYesNo(true);
         ui->queueYesNo(true);
         // The host cannot use its trash: the second question, then a permanent delete.
         source->setOnDelete([](const ChangeCall& call) {
           if (!call.token) {
             boost::json::object details;
             details["permanentRetryToken"] = "t1";
             throw PeerApiError(std::string(filecode::kTrashUnavailable), "no trash",
                                std::move(details));
           }
           return DeleteEntryResponseDto{call.path, "permanent"};
         });
         actions->deleteEntryAction(key("doomed.txt"));
       },
       {"Archive 2026", "many", "final.txt", "keep.txt", "report.bin"}},
  };
  // Request 0 was the first listing and each step adds one reload. This is the index of the reload
  // to answer, so the count to wait for is one higher.
  std::size_t request = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    untilRequests(request + 1);
    // Shown at once, before the reload is answered.
    EXPECT_EQ(mirror.names(), step.listed);
    EXPECT_TRUE(mirror.matchesModel());
    answer(request++, listing(step.listed));
    untilIdle();
    // The reload brings the names already shown, so the rows must come out the same after it.
    EXPECT_EQ(mirror.names(), step.listed);
    EXPECT_TRUE(mirror.matchesModel());
  }
}

}  // namespace
}  // namespace qv::screens::testing
