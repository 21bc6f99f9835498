// The Recent page's model over scripted cores: chips as the history changes, selection mode
// and how it ends, deleting and clearing (also when the history cannot be written), opening
// an entry's folder and cancelling an incoming upload.

#include "screens/recent/recent_page_model.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <memory>

#include "platform/async/app_loop.hpp"
#include "screens/browser/tests/support/fake_file_source.hpp"
#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "screens/recent/tests/support/recent_fixtures.hpp"
#include "shell/app_context.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::screens {
namespace {

using testing::localEntry;
using testing::peerEntry;

// Drives a RecentPageModel with two scripted cores, one for the history and transfers, one for
// devices. A test sets the cores, calls makePage, acts on the page through its public calls and
// reads the result from its rows, from signal spies or from what the cores recorded. Questions go
// out through confirmRequested and the test answers them with confirmed, while opened folders are
// answered by running the callback kept in devices->opens. The page holds raw pointers to the
// cores, so these have to outlive it.
class RecentPageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::testing::qtApp();
    // The chosen filter lives outside the page, so without this reset a chip chosen in one test
    // would still be chosen in the next.
    currentRecentFilter() = {};
    core = std::make_unique<testing::FakeRecentCore>();
    devices = std::make_unique<testing::FakeCore>();
  }
  // May be called again within a test: the new page is built before the assignment destroys the
  // old one, and both work on the same cores.
  void makePage() {
    page = std::make_unique<RecentPageModel>(core.get(), devices.get(), nullptr);
    // In Fatal mode the testers abort on inconsistent row signals, so each change a test makes to
    // the lists also checks how the models announce it.
    entriesTester = std::make_unique<QAbstractItemModelTester>(
        page->entries(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    transfersTester = std::make_unique<QAbstractItemModelTester>(
        page->transfers(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Tab 1 is the one where the page counts as shown. Moving to tab 0 ends a running selection.
    page->setCurrentTab(1);
  }
  // Joins the row keys in display order, so with one-letter ids a single string such as "cab"
  // checks both which rows are shown and their order.
  std::string shownIds() const {
    std::string out;
    for (const auto& row : page->entries()->items()) out += row.key.toStdString();
    return out;
  }
  // Reads the marks on the rows rather than the model's own count, so it shows what the list would
  // draw as selected.
  std::string selectedIds() const {
    std::string out;
    for (const auto& row : page->entries()->items()) {
      if (row.selected) out += row.key.toStdString();
    }
    return out;
  }
  // Adds a trusted record to a copy of the current snapshot and publishes the whole copy, so calls
  // add up: trusting fpA and then fpZ leaves both in the list.
  void trust(const std::string& fingerprint, bool nearby) {
    DevicesSnapshot next = devices->snapshot();
    FavoriteDevice record;
    record.id = "id";
    record.fingerprint = fingerprint;
    record.alias = "Trusted " + fingerprint;
    next.trusted.push_back(record);
    if (nearby) {
      Device d;
      // The last number follows the size of the map, 2 for the first device and 3 for the second.
      // The map is keyed by this value, so a repeated one would overwrite the earlier device.
      d.ip = "10.0.0." + std::to_string(next.nearby.devices.size() + 2);
      d.fingerprint = fingerprint;
      // Differs from the trusted alias on purpose, so a test that expects "Trusted fpA" also
      // proves that the trusted record's name wins over the nearby one.
      d.alias = "Nearby";
      next.nearby.devices.insert_or_assign(d.ip, d);
    }
    devices->set(std::move(next));
  }

  // Members are destroyed in reverse order: first the testers, then the page whose models they
  // watch, then the cores the page points to. Keep this order when adding members.
  std::unique_ptr<testing::FakeRecentCore> core;
  std::unique_ptr<testing::FakeCore> devices;
  std::unique_ptr<RecentPageModel> page;
  std::unique_ptr<QAbstractItemModelTester> entriesTester;
  std::unique_ptr<QAbstractItemModelTester> transfersTester;
};

TEST_F(RecentPageFixture, OnePeerIsChosenByItselfAndASecondPeerReturnsToAll) {
  // Two entries with one fingerprint make one chip, and a sole chip is chosen without a tap.
  core->set({peerEntry("a", "fpA"), peerEntry("b", "fpA")});
  makePage();
  EXPECT_EQ(page->filterIndex(), 0);
  EXPECT_FALSE(page->showAllChip());
  // Rows of the chosen device do not repeat its name.
  EXPECT_FALSE(page->entries()->items()[0].subtitle.contains(QStringLiteral("Alias of fpA")));

  // The page is already alive here, so this checks that it follows a change pushed by the core.
  // Now there are two chips, and the automatic choice of the sole chip no longer holds.
  core->set({peerEntry("c", "fpB"), peerEntry("a", "fpA"), peerEntry("b", "fpA")});
  EXPECT_EQ(page->filterIndex(), -1);
  EXPECT_TRUE(page->showAllChip());
  EXPECT_EQ(shownIds(), "cab");
  EXPECT_TRUE(page->entries()->items()[0].subtitle.contains(QStringLiteral("Alias of fpB")));
}

TEST_F(RecentPageFixture, AChosenPeerWhoseLastEntryGoesShowsAll) {
  core->set({peerEntry("a", "fpA"), peerEntry("b", "fpB"), peerEntry("c", "fpC")});
  makePage();
  // Chips follow the history, so index 1 is fpB.
  page->selectDeviceFilter(1);
  EXPECT_EQ(shownIds(), "b");
  // The choice is remembered by fingerprint as well as by position, which lets it follow a chip
  // that moves.
  EXPECT_EQ(currentRecentFilter().fingerprint, "fpB");
  core->set({peerEntry("a", "fpA"), peerEntry("c", "fpC")});
  // Position 1 still exists, but it is now fpC. Keeping the bare index would silently switch the
  // user to another device, so the choice falls back to all.
  EXPECT_EQ(page->filterIndex(), -1);
  EXPECT_EQ(shownIds(), "ac");
}

TEST_F(RecentPageFixture, TheFilterOutlivesThePage) {
  core->set({peerEntry("a", "fpA"), peerEntry("b", "fpB"), localEntry("l")});
  makePage();
  // This device comes after the peers, so with fpA at 0 and fpB at 1 it is chip 2.
  page->selectDeviceFilter(2);
  EXPECT_EQ(shownIds(), "l");
  // The second page gets no selectDeviceFilter call, so its choice can come from the shared filter
  // alone.
  makePage();
  EXPECT_EQ(page->filterIndex(), 2);
  EXPECT_EQ(shownIds(), "l");
}

TEST_F(RecentPageFixture, InvertAndSelectAll) {
  core->set({localEntry("a"), localEntry("b"), localEntry("c")});
  makePage();
  struct Case {
    const char* name;
    std::vector<QString> pressed;  // toggled after entering with nothing selected
    bool all;                      // select all before inverting
    bool selectingAfter;
    std::string selectedAfter;
  };
  const Case cases[] = {
      {"some selected: the others", {QStringLiteral("a")}, false, true, "bc"},
      {"everything selected: selection mode ends", {}, true, false, ""},
      {"nothing selected: everything", {}, false, true, "abc"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Enters the mode with nothing selected, a state that toggling cannot reach, since taking the
    // last mark off ends the mode.
    page->enterSelection();
    for (const auto& id : each.pressed) page->toggle(id);
    if (each.all) page->selectAll();
    // Created after the mode was entered, so the spy counts just what invertSelection itself
    // causes.
    QSignalSpy mode(page.get(), &RecentPageModel::selectionModeChanged);
    page->invertSelection();
    EXPECT_EQ(page->selecting(), each.selectingAfter);
    EXPECT_EQ(selectedIds(), each.selectedAfter);
    // Inverting a full selection leaves nothing marked and ends the mode, which is announced once.
    // In the other cases the mode goes on and no signal may come.
    EXPECT_EQ(mode.count(), each.selectingAfter ? 0 : 1);
    // Brings the page back to the same start for the next case. In the second case the mode has
    // already ended by now.
    page->exitSelectionMode();
  }
}

TEST_F(RecentPageFixture, SelectionModeRules) {
  core->set({localEntry("a"), localEntry("b")});
  makePage();
  QSignalSpy mode(page.get(), &RecentPageModel::selectionModeChanged);
  // A long press outside selection mode does two things at once: it starts the mode and marks the
  // pressed row.
  page->longPress(QStringLiteral("a"));
  EXPECT_TRUE(page->selecting());
  EXPECT_EQ(selectedIds(), "a");
  page->longPress(QStringLiteral("a"));  // a long press never unselects
  page->longPress(QStringLiteral("b"));
  EXPECT_EQ(selectedIds(), "ab");
  EXPECT_EQ(page->selectedCount(), 2);
  EXPECT_EQ(page->totalCount(), 2);
  page->toggle(QStringLiteral("a"));
  page->toggle(QStringLiteral("b"));  // the last one off ends the mode
  EXPECT_FALSE(page->selecting());
  // The bar keeps its numbers while it fades out.
  EXPECT_EQ(page->selectedCount(), 1);
  // Two signals for the whole sequence, one on entering and one on leaving: the further long
  // presses and the first toggle do not announce the mode again. It is an ASSERT because the next
  // lines index into the spy.
  ASSERT_EQ(mode.count(), 2);
  EXPECT_TRUE(mode[0][0].toBool());
  EXPECT_FALSE(mode[1][0].toBool());

  // Switching to another tab ends it; coming back shows no selection.
  page->longPress(QStringLiteral("a"));
  page->setCurrentTab(0);
  EXPECT_FALSE(page->selecting());
  page->setCurrentTab(1);
  // The marks on the rows have to be gone too, not just the mode, or old marks would reappear with
  // the list.
  EXPECT_EQ(selectedIds(), "");
}

TEST_F(RecentPageFixture, ASelectedEntryThatGoesEndsSelectionAfterTheFrame) {
  core->set({localEntry("a"), localEntry("b")});
  makePage();
  page->longPress(QStringLiteral("a"));
  // Removes the selected entry from outside, without any action on the page.
  core->set({localEntry("b")});
  // The mode is still on right after the change, because its end is left to the event loop. Code
  // that reads selecting() in the same call must expect this.
  EXPECT_TRUE(page->selecting());
  // Runs the work that was put off, after which the mode has ended.
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->selecting());
}

TEST_F(RecentPageFixture, DeleteSelectedAsksThenRemovesAndReportsOnlyAfterSuccess) {
  core->set({localEntry("a"), localEntry("b"), localEntry("c")});
  makePage();
  QSignalSpy ask(page.get(), &RecentPageModel::confirmRequested);
  QSignalSpy snack(page.get(), &RecentPageModel::snackRequested);
  QSignalSpy error(page.get(), &RecentPageModel::errorSnackRequested);
  // Selects a and c around an unselected b, so a wrong removal by position or range would show in
  // the ids left over.
  page->longPress(QStringLiteral("a"));
  page->longPress(QStringLiteral("c"));
  page->deleteSelected();
  ASSERT_EQ(ask.count(), 1);
  EXPECT_EQ(ask[0][1].toString(), QStringLiteral("Delete selected?"));

  // A declined question changes nothing.
  page->confirmed(RecentPageModel::DeleteSelected, false);
  // Counted at the core, so this proves that no write was even tried, not merely that the rows
  // look the same.
  EXPECT_EQ(core->writes, 0);

  // The disk is full: the error is shown, the entries and the selection stay.
  core->failWrites = true;
  // The declined answer used up the first question, so the deletion is asked for again before it
  // is confirmed.
  page->deleteSelected();
  page->confirmed(RecentPageModel::DeleteSelected, true);
  EXPECT_EQ(error.count(), 1);
  EXPECT_EQ(snack.count(), 0);
  EXPECT_EQ(shownIds(), "abc");
  // Keeping the mode and the marks after a failure lets the user try again without selecting anew,
  // which the next step does.
  EXPECT_TRUE(page->selecting());
  EXPECT_EQ(selectedIds(), "ac");

  core->failWrites = false;
  page->deleteSelected();
  page->confirmed(RecentPageModel::DeleteSelected, true);
  EXPECT_EQ(shownIds(), "b");
  ASSERT_EQ(snack.count(), 1);
  // The number is that of the entries removed, here a and c. The notice comes from the attempt
  // that worked, since the failed one above left the spy empty.
  EXPECT_EQ(snack[0][0].toString(), QStringLiteral("(2) Deleted permanently"));
  EXPECT_FALSE(page->selecting());
}

TEST_F(RecentPageFixture, TheRowMenuDeleteRemovesAtOnceAndShowsOnlyAFailure) {
  core->set({localEntry("a"), localEntry("b")});
  makePage();
  QSignalSpy ask(page.get(), &RecentPageModel::confirmRequested);
  QSignalSpy snack(page.get(), &RecentPageModel::snackRequested);
  QSignalSpy error(page.get(), &RecentPageModel::errorSnackRequested);
  // The row menu deletes without a question, so the row is gone as soon as the call returns.
  page->deleteEntry(QStringLiteral("a"));
  EXPECT_EQ(shownIds(), "b");
  core->failWrites = true;
  page->deleteEntry(QStringLiteral("b"));
  EXPECT_EQ(shownIds(), "b");
  EXPECT_EQ(ask.count(), 0);
  // Covers both deletions: even the one that worked shows no notice, as the vanished row says
  // enough. Just the failed one is reported.
  EXPECT_EQ(snack.count(), 0);
  EXPECT_EQ(error.count(), 1);
}

TEST_F(RecentPageFixture, ClearFollowsTheChosenChip) {
  // The local entry stands between the peers, yet the chips are fpA at 0, fpB at 1 and this device
  // at 2, because this device comes last.
  const HistoryList history{peerEntry("a", "fpA"), localEntry("l"), peerEntry("b", "fpB")};
  struct Case {
    const char* name;
    int chip;  // -1: all
    const char* title;
    const char* remaining;
    const char* notice;
  };
  const Case cases[] = {
      {"all", -1, "Clear History?", "", "History cleared"},
      {"one device", 0, "Clear History for \u2068Alias of fpA\u2069?", "lb",
       "History cleared for \u2068Alias of fpA\u2069"},
      {"this device", 2, "Clear History for \u2068This Device\u2069?", "ab",
       "History cleared for \u2068This Device\u2069"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    core->set(history);
    // Each case builds a new page, and a new page takes over the shared filter, so the chip of the
    // case before has to be cleared first.
    currentRecentFilter() = {};
    makePage();
    page->selectDeviceFilter(each.chip);
    QSignalSpy ask(page.get(), &RecentPageModel::confirmRequested);
    QSignalSpy snack(page.get(), &RecentPageModel::snackRequested);
    page->clearHistoryAction();
    ASSERT_EQ(ask.count(), 1);
    // The titles wrap the device name in U+2068 and U+2069, the marks that isolate a text's
    // direction, so a name written right to left cannot reorder the words around it.
    EXPECT_EQ(ask[0][1].toString(), QString::fromUtf8(each.title));
    page->confirmed(RecentPageModel::ClearHistory, true);
    std::string remaining;
    // Read from the core, because the page's rows pass through the chosen chip and would not show
    // what was kept for other devices. With chip 0, entry a goes and "lb" stays.
    for (const auto& e : core->snapshot().history) remaining += e.id;
    EXPECT_EQ(remaining, each.remaining);
    ASSERT_EQ(snack.count(), 1);
    EXPECT_EQ(snack[0][0].toString(), QString::fromUtf8(each.notice));
  }
}

TEST_F(RecentPageFixture, AFailedClearKeepsTheHistoryAndSaysNothingWasCleared) {
  core->set({localEntry("a")});
  makePage();
  QSignalSpy snack(page.get(), &RecentPageModel::snackRequested);
  QSignalSpy error(page.get(), &RecentPageModel::errorSnackRequested);
  core->failWrites = true;
  page->clearHistoryAction();
  page->confirmed(RecentPageModel::ClearHistory, true);
  EXPECT_EQ(shownIds(), "a");
  EXPECT_EQ(snack.count(), 0);
  ASSERT_EQ(error.count(), 1);
  EXPECT_EQ(error[0][0].toString(),
            QStringLiteral("The history could not be changed. Nothing was removed."));

  // An answer with no question asked (a dialog answered twice) clears nothing.
  core->failWrites = false;
  // Takes the counter as it stands after the failed attempt, so the check below is about the
  // second answer alone.
  const int writes = core->writes;
  // Writes work again, so if this answer were acted on, the history would really be cleared. The
  // question was used up by the first answer, and nothing happens.
  page->confirmed(RecentPageModel::ClearHistory, true);
  EXPECT_EQ(core->writes, writes);
  EXPECT_EQ(shownIds(), "a");

  // An empty history asks nothing.
  core->failWrites = false;
  core->set({});
  QSignalSpy ask(page.get(), &RecentPageModel::confirmRequested);
  page->clearHistoryAction();
  EXPECT_EQ(ask.count(), 0);
}

// Builds the outcome of a successful opening, with a device that offers the given roots in this
// order. An outcome with an error set means that opening failed, and one with neither device nor
// error means that pairing did not happen.
OpenOutcome openedWith(std::vector<std::string> rootIds) {
  OpenOutcome outcome;
  OpenedDevice device;
  for (auto& id : rootIds) device.opened.roots.push_back({id, "Root " + id, std::nullopt});
  device.displayName = QStringLiteral("Peer");
  outcome.device = std::move(device);
  return outcome;
}

TEST_F(RecentPageFixture, OpenEntryFolderOfAnOutgoingEntryNeedsATrustedNearbyPeer) {
  auto e = peerEntry("a", "fpA");
  // Backslashes as a Windows peer would record them. The folder handed to the browser is expected
  // as "a/b": the file name dropped and the separators turned to slashes.
  e.relativePath = "a\\b\\c.txt";
  core->set({e, peerEntry("z", "fpZ")});
  trust("fpA", true);
  trust("fpZ", false);
  makePage();
  QSignalSpy error(page.get(), &RecentPageModel::errorSnackRequested);
  QSignalSpy tab(page.get(), &RecentPageModel::showBrowseTabRequested);
  QSignalSpy browser(page.get(), &RecentPageModel::browserRequested);

  page->openEntryFolder(QStringLiteral("z"));  // trusted but not nearby
  ASSERT_EQ(error.count(), 1);
  EXPECT_EQ(error[0][0].toString(), QStringLiteral("\u2068Trusted fpZ\u2069 is offline"));
  // The offline peer is turned away before any opening starts, so no callback is waiting.
  EXPECT_TRUE(devices->opens.empty());

  page->openEntryFolder(QStringLiteral("a"));
  // One call in all, which also shows that entry z left no trace at the device core.
  ASSERT_EQ(devices->names(), std::vector<std::string>{"open"});
  EXPECT_EQ(devices->calls[0].device.fingerprint, "fpA");
  // The shell switches to the browse tab: the page stays alive but is no longer shown.
  QObject::connect(page.get(), &RecentPageModel::showBrowseTabRequested, page.get(),
                   [this] { page->setCurrentTab(0); });
  // Runs the waiting callback, as the core would once the device is open. The wanted root is
  // second in the list, so taking the first one would hand over "other".
  devices->opens.front()(openedWith({"other", "root"}));
  EXPECT_EQ(tab.count(), 1);
  ASSERT_EQ(browser.count(), 1);
  EXPECT_EQ(browser[0][1].toString(), QStringLiteral("root"));
  EXPECT_EQ(browser[0][2].toString(), QStringLiteral("a/b"));
  // The signal carries the handle as a raw pointer, and whoever receives it owns it. Here the spy
  // is the one receiver, so the test has to delete it.
  delete browser[0][0].value<OpenedDeviceHandle*>();
}

TEST_F(RecentPageFixture, TheBrowserHandedOverOpensAtTheEntrysFolder) {
  AppLoop loop{1};
  loop.start();
  shell::QtBridge bridge{loop.executor()};
  shell::ShellState state;
  shell::TranslationProvider texts;
  shell::AppContext context(state, texts, &bridge);
  // The context has to be in place before the folder is opened, since a real browser is built in
  // this test.
  shell::AppContext::install(&context);
  devices->browserBridge = &bridge;
  auto e = localEntry("l");
  e.relativePath = "2024\\trip\\a.jpg";
  core->set({e});
  makePage();
  QSignalSpy browser(page.get(), &RecentPageModel::browserRequested);
  page->openEntryFolder(QStringLiteral("l"));
  auto outcome = openedWith({"other", "root"});
  // Gives the opened device a file source, which the browser works on. It runs on the executor of
  // the loop started above.
  outcome.device->opened.source =
      std::make_shared<testing::FakeFileSource>(loop.executor(), DeviceType::thisDevice, "Here");
  devices->opens.front()(std::move(outcome));
  ASSERT_EQ(browser.count(), 1);
  std::unique_ptr<OpenedDeviceHandle> handle(browser[0][0].value<OpenedDeviceHandle*>());
  ASSERT_NE(handle->browser(), nullptr);
  std::vector<std::string> stack;
  // The controller's locations are its way back, outermost first. One without a root id is the
  // list of roots.
  for (const auto& at : handle->browser()->controller()->locations()) {
    stack.push_back(at.rootId ? *at.rootId + "/" + at.relativePath : "roots");
  }
  // Each level of the folder gets its own location, so going back climbs one folder at a time:
  // from "2024/trip" to "2024", then to the root, then to the list of roots.
  EXPECT_EQ(stack, (std::vector<std::string>{"roots", "root/", "root/2024", "root/2024/trip"}));
  // The browser goes first and its events are handled while the loop still runs. Stopping the loop
  // earlier would leave the browser's work without an executor.
  handle.reset();
  QCoreApplication::processEvents();
  loop.stop();
  loop.join();
}

TEST_F(RecentPageFixture, OpenEntryFolderFailures) {
  core->set({testing::entry("in", RecentFileDirection::incoming, "fpA")});
  makePage();
  QSignalSpy error(page.get(), &RecentPageModel::errorSnackRequested);
  QSignalSpy browser(page.get(), &RecentPageModel::browserRequested);
  struct Case {
    const char* name;
    OpenOutcome outcome;
    int errors;
  };
  OpenOutcome failed;
  failed.error = UserError{ErrorKind::other, {}, {}};
  Case cases[] = {
      {"the root is gone", openedWith({"other"}), 1},
      {"opening fails", failed, 1},
      {"not paired: nothing more", OpenOutcome{}, 0},
  };
  // Not const, because each outcome is moved into its callback.
  for (auto& each : cases) {
    SCOPED_TRACE(each.name);
    // The spy lives across the cases, so it is emptied to count the errors of this one alone.
    error.clear();
    page->openEntryFolder(QStringLiteral("in"));
    ASSERT_EQ(devices->calls.back().what, "open this");  // incoming items lie here
    devices->opens.front()(std::move(each.outcome));
    // Takes the used callback off the queue, so that front() is the next case's own callback.
    devices->opens.pop_front();
    EXPECT_EQ(error.count(), each.errors);
    if (each.errors) {
      EXPECT_EQ(error[0][0].toString(),
                QStringLiteral("This shared folder or item is no longer accessible."));
    }
  }
  // Checked over all three cases: no failure may still hand over a browser.
  EXPECT_EQ(browser.count(), 0);
}

TEST_F(RecentPageFixture, APageGoneWhileTheTabSwitchesOpensNothing) {
  core->set({localEntry("l")});
  makePage();
  page->openEntryFolder(QStringLiteral("l"));
  bool asked = false;
  QObject::connect(page.get(), &RecentPageModel::browserRequested, [&asked] { asked = true; });
  QObject::connect(page.get(), &RecentPageModel::showBrowseTabRequested, [this] {
    // The testers watch the page's models, so they go before the page does.
    entriesTester.reset();
    transfersTester.reset();
    page.reset();
  });
  // The wanted root is there, so the opening would succeed. The slot above destroys the page in
  // the middle of its own signal, and the page has to notice this before it touches its members or
  // asks for a browser.
  devices->opens.front()(openedWith({"root"}));
  EXPECT_FALSE(asked);
}

TEST_F(RecentPageFixture, IncomingTransfersShowAndCancelAsReceiver) {
  using S = ActiveUploadFileStatus;
  IncomingTransfersState transfers;
  transfers.insert_or_assign(
      "s1", testing::transfer("s1", "fpA", {{"1", "big.bin", 1000, 250, S::receiving}}));
  // An empty history with one upload: the card alone is enough for the page not to count as empty.
  core->set({}, transfers);
  trust("fpA", true);
  makePage();
  ASSERT_EQ(page->transfers()->count(), 1);
  EXPECT_FALSE(page->emptyShown());
  const auto& card = page->transfers()->items()[0];
  EXPECT_EQ(card.peerName, QStringLiteral("Trusted fpA"));
  // 250 of 1000 bytes received.
  EXPECT_DOUBLE_EQ(card.fraction, 0.25);
  EXPECT_EQ(card.currentName, QStringLiteral("big.bin"));

  QSignalSpy ask(page.get(), &RecentPageModel::confirmRequested);
  page->cancelIncomingTransfer(QStringLiteral("s1"));
  ASSERT_EQ(ask.count(), 1);
  EXPECT_EQ(ask[0][1].toString(), QStringLiteral("Cancel upload from \u2068Trusted fpA\u2069?"));
  page->confirmed(RecentPageModel::CancelTransfer, false);
  // Declining leaves the upload running, and the core hears nothing of it.
  EXPECT_TRUE(core->canceled.empty());
  page->cancelIncomingTransfer(QStringLiteral("s1"));
  page->confirmed(RecentPageModel::CancelTransfer, true);
  EXPECT_EQ(core->canceled, std::vector<std::string>{"s1"});
}

TEST_F(RecentPageFixture, PeerTextsAreShownCleanedAndSubtitlesReadInTheLanguagesDirection) {
  // A peer that names itself and its file to read the other way round.
  auto e = peerEntry("a", "fpA");
  // U+202E turns the reading direction around. Shown as it is, "gpj.exe" would read as "exe.jpg"
  // and pass for a picture.
  e.peerAlias = "Desk\u202Eevil";
  e.fileName = "photo\u202Egpj.exe";
  // A line break would split the one-line text. Unlike the control character in the root's name,
  // which becomes U+FFFD, it is shown as a space.
  e.relativePath = "x\ny/photo.exe";
  e.rootDisplayName = "Root\u0007";
  IncomingTransfersState transfers;
  auto t = testing::transfer("s1", "fpA");
  t.peer.alias = "Mac\u202Ebook";
  transfers.insert_or_assign("s1", t);
  core->set({e, peerEntry("b", "fpB")}, transfers);
  makePage();
  const QString replaced(QChar(0xFFFD));
  const auto& row = page->entries()->items()[0];
  EXPECT_EQ(row.fileName, QStringLiteral("photo") + replaced + QStringLiteral("gpj.exe"));
  EXPECT_TRUE(row.subtitle.contains(QStringLiteral("Desk") + replaced + QStringLiteral("evil")));
  EXPECT_TRUE(row.subtitle.startsWith(QChar(0x200E)));  // left to right in English
  EXPECT_EQ(page->transfers()->items()[0].peerName,
            QStringLiteral("Mac") + replaced + QStringLiteral("book"));
  // The same fingerprint has two names here, "Mac" from the upload and "Desk" from the entry.
  // Peers of running uploads come before the history, so the chip takes the first.
  EXPECT_EQ(page->chips()[0].toMap()[QStringLiteral("fullName")].toString(),
            QStringLiteral("Mac") + replaced + QStringLiteral("book"));  // the transfer's peer
  const auto details = page->entryDetails(QStringLiteral("a"));
  EXPECT_EQ(details[QStringLiteral("fileName")].toString(), row.fileName);
  EXPECT_EQ(details[QStringLiteral("location")].toString(),
            QStringLiteral("Root") + replaced + QStringLiteral("\\x y"));
  EXPECT_EQ(details[QStringLiteral("deviceName")].toString(),
            QStringLiteral("Desk") + replaced + QStringLiteral("evil"));

  page->setLanguageTag(QStringLiteral("ar"));
  // The rows are built again for the new language, so the row is fetched anew instead of through
  // the reference taken earlier. U+200F is the right-to-left mark, the counterpart of U+200E.
  EXPECT_TRUE(page->entries()->items()[0].subtitle.startsWith(QChar(0x200F)));
}

TEST_F(RecentPageFixture, DetailsOfAnEntry) {
  auto e = peerEntry("a", "fpA");
  e.count = 3;
  e.sizeBytes = 1536;
  // The peer's type picks the separator of the location, a slash for a Mac. The stored path alone
  // does not decide it.
  e.peerDeviceType = DeviceType::mac;
  core->set({e});
  makePage();
  const auto details = page->entryDetails(QStringLiteral("a"));
  EXPECT_EQ(details[QStringLiteral("location")].toString(), QStringLiteral("Photos/2024"));
  EXPECT_EQ(details[QStringLiteral("deviceName")].toString(), QStringLiteral("Alias of fpA"));
  EXPECT_EQ(details[QStringLiteral("actionLine")].toString(),
            QString::fromUtf8("Downloaded • ×3 • 1.50 KB"));
  // An id that is not in the history gives an empty map, so a row that has just gone needs no
  // check by the caller.
  EXPECT_TRUE(page->entryDetails(QStringLiteral("missing")).isEmpty());
}

}  // namespace
}  // namespace qv::screens
