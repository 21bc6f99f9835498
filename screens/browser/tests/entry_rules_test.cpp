/*
 * Pins down the rules that turn plain values into what the browser shows: menus, trailing
 * controls, the selection bar, bars that hide on scroll, download progress and grid columns. Five
 * of the six tests walk a table of cases, call one rule per row and compare the whole result; a
 * mismatch prints the row's name or width. The rows are filled by position, so reordering the
 * fields of an input struct changes what each row means, often without a compile error. The tests
 * share no state and can run in any order.
 */
#include "screens/browser/entry_rules.hpp"

#include <gtest/gtest.h>

namespace qv::screens {
namespace {

using M = EntryMenu;
using S = DownloadStatus;
using T = TrailingControl;

// The input reads folder, remote, writable, download status. The vectors are compared in order, so
// the order of the menu is part of the rule. For a remote file the status decides the first
// action: none, idle or queued gives download, failed gives retry, completed gives open. Save
// needs a remote file, share needs a file, and rename and remove need the write right.
TEST(EntryMenuActions, FollowKindSourceDownloadAndRights) {
  struct Case {
    const char* name;
    EntryMenuInput input;
    std::vector<M> menu;
  };
  const Case cases[] = {
      {"remote writable folder", {true, true, true, {}}, {M::download, M::rename, M::remove}},
      {"local read-only folder", {true, false, false, {}}, {}},
      {"local folder inside a writable root", {true, false, true, {}}, {M::rename, M::remove}},
      {"remote file never downloaded", {false, true, false, {}}, {M::download, M::save, M::share}},
      {"remote file idle", {false, true, false, S::idle}, {M::download, M::save, M::share}},
      {"remote file queued", {false, true, false, S::queued}, {M::download, M::save, M::share}},
      {"remote file failed",
       {false, true, true, S::failed},
       {M::retry, M::save, M::share, M::rename, M::remove}},
      {"remote file completed",
       {false, true, true, S::completed},
       {M::open, M::save, M::share, M::rename, M::remove}},
      {"local file", {false, false, true, {}}, {M::share, M::rename, M::remove}},
  };
  for (const auto& c : cases) EXPECT_EQ(entryMenuActions(c.input), c.menu) << c.name;
}

// The input reads opening, selecting, folder download running, file status, menu empty, and that
// is also the order of precedence. A queued file with an empty menu therefore still gets its
// cancel control, because the status is considered before the menu.
TEST(EntryTrailingControl, TakesTheFirstCaseThatApplies) {
  struct Case {
    const char* name;
    TrailingInput input;
    T control;
  };
  const Case cases[] = {
      {"opening wins over selection", {true, true, true, S::downloading, false}, T::openingSpinner},
      {"selection wins over a running download",
       {false, true, false, S::downloading, false},
       T::checkBox},
      {"folder download", {false, false, true, {}, false}, T::cancelFolderDownload},
      {"queued file", {false, false, false, S::queued, false}, T::cancelDownload},
      {"downloading file", {false, false, false, S::downloading, false}, T::cancelDownload},
      {"queued file with no menu", {false, false, false, S::queued, true}, T::cancelDownload},
      {"nothing to offer", {false, false, false, {}, true}, T::none},
      {"failed file", {false, false, false, S::failed, false}, T::menu},
      {"completed file", {false, false, false, S::completed, false}, T::menu},
  };
  for (const auto& c : cases) EXPECT_EQ(entryTrailingControl(c.input), c.control) << c.name;
}

// The input reads remote, inside a root, writable, entries in all, entries selected, a file among
// the selected. Select all is offered while fewer are selected than exist: 1 of 3 gives true, 2 of
// 2 and 0 of 0 give false. Save and share need a selected file, while download and delete also
// accept folders.
TEST(SelectionBar, ShowsAndEnablesByTheSelection) {
  struct Case {
    const char* name;
    SelectionBarInput input;
    SelectionBar bar;
  };
  // showDownload, enabled, showSave, enabled, share, showDelete, enabled, select all
  const Case cases[] = {
      {"remote, writable, one file of three",
       {true, true, true, 3, 1, true},
       {true, true, true, true, true, true, true, true}},
      {"remote, only folders selected",
       {true, true, true, 3, 2, false},
       {true, true, true, false, false, true, true, true}},
      {"remote, nothing selected",
       {true, true, true, 3, 0, false},
       {true, false, true, false, false, true, false, true}},
      {"everything selected",
       {true, true, true, 2, 2, true},
       {true, true, true, true, true, true, true, false}},
      {"this device: no download or save",
       {false, true, true, 3, 1, true},
       {false, false, false, false, true, true, true, true}},
      {"roots level: no delete",
       {true, false, true, 3, 1, true},
       {true, true, true, true, true, false, false, true}},
      {"no write right: no delete",
       {true, true, false, 3, 1, true},
       {true, true, true, true, true, false, false, true}},
      {"empty folder",
       {true, true, true, 0, 0, false},
       {true, false, true, false, false, true, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(selectionBarOf(c.input), c.bar) << c.name;
}

// The outcome holds the offset to keep as the next `last` and the visibility to switch to, where
// nullopt means no switch. Going from 490 to 500 is a move down, yet the bars show because 500 is
// the end. Selection mode keeps the old 100 rather than taking 300.
TEST(BarsAfterScroll, HideMovingDownInsideAndShowOtherwise) {
  struct Case {
    const char* name;
    ScrollInput input;
    ScrollOutcome out;
  };
  // selection, offset, last, min, max, barsVisible
  const Case cases[] = {
      {"one pixel down from the top hides", {false, 1, 0, 0, 500, true}, {1, false}},
      {"one pixel back up shows", {false, 0.5, 1, 0, 500, false}, {0.5, true}},
      {"moving up inside shows", {false, 100, 200, 0, 500, false}, {100, true}},
      {"reaching the bottom shows", {false, 500, 490, 0, 500, false}, {500, true}},
      {"beyond the bottom shows", {false, 520, 500, 0, 500, false}, {520, true}},
      {"above the top shows", {false, -20, -10, 0, 500, false}, {-20, true}},
      {"already hidden stays hidden", {false, 200, 100, 0, 500, false}, {200, std::nullopt}},
      {"already shown stays shown", {false, 100, 200, 0, 500, true}, {100, std::nullopt}},
      {"the same offset changes nothing", {false, 100, 100, 0, 500, true}, {100, std::nullopt}},
      {"selection mode ignores the scroll", {true, 300, 100, 0, 500, true}, {100, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(barsAfterScroll(c.input), c.out) << c.name;
}

TEST(DownloadFraction, IsUnknownWithoutATotalAndStaysWithinOne) {
  EXPECT_EQ(downloadFraction(10, std::nullopt), std::nullopt);
  // A total of zero counts as unknown, so there is no division by it.
  EXPECT_EQ(downloadFraction(10, 0), std::nullopt);
  EXPECT_EQ(downloadFraction(1536, 3072), 0.5);
  EXPECT_EQ(downloadFraction(4000, 3072), 1.0);
  EXPECT_EQ(downloadFraction(-5, 3072), 0.0);
}

// The side insets come off the width first: 770 / 220 = 3.5 gives four columns, but 770 - 40 = 730
// gives 3.3 and so three. The desktop flag alone also brings 770 down to three. A width of 300 has
// room for one such cell and still gets two.
TEST(GridColumns, FitCellsOfAboutTwoHundredTwentyAndNeverFewerThanTwo) {
  struct Case {
    double width, left, right;
    bool desktop;
    int columns;
  };
  const Case cases[] = {
      {300, 0, 0, true, 2},  {700, 0, 0, true, 3},    {1024, 0, 0, true, 5},
      {770, 0, 0, false, 4}, {770, 20, 20, false, 3}, {770, 0, 0, true, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gridColumns(c.width, c.left, c.right, c.desktop), c.columns) << c.width;
  }
}

}  // namespace
}  // namespace qv::screens
