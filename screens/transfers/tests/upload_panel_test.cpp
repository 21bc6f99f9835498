// The uploads panel's controls by state, and its view model over a real queue on the app loop
// with a scripted destination: snapshots drawn at most once per interval, keyed row updates,
// the close handing back the uploaded entries, and the end releasing every source.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>

#include "client/peer_api_error.hpp"
#include "platform/async/app_loop.hpp"
#include "records/testing/fake_ui_port.hpp"
#include "screens/transfers/tests/support/naming_destination.hpp"
#include "screens/transfers/upload_panel_model.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::screens {
namespace {

using S = UploadItemStatus;

// The id joins the status number and the result flag, so an uploaded row with a result and one
// without stay distinct within one case. Two rows alike in both would share an id.
UploadRowSnapshot row(S status, bool hasResult = false) {
  UploadRowSnapshot r;
  r.id = std::to_string(static_cast<int>(status)) + (hasResult ? "r" : "");
  r.status = status;
  r.hasResult = hasResult;
  return r;
}

TEST(UploadPanelRulesTest, ControlsByState) {
  struct Case {
    const char* state;
    std::vector<UploadRowSnapshot> rows;
    bool hasSession, closing, started;
    UploadPanelControls controls;
  };
  using B = BottomAction;
  // Read together, the rows give the bottom button's rule: cancel while something is preparing or
  // uploading, done once every row is uploaded, and close when the work has ended with a failed or
  // canceled row.
  const std::vector<Case> cases = {
      {"preparing, not started",
       {row(S::preparing)},
       false,
       false,
       false,
       {B::cancel, false, false, false, false}},
      {"preparing the first session",
       {row(S::uploaded, true), row(S::preparing)},
       false,
       false,
       true,
       {B::cancel, false, false, false, true}},
      {"uploading",
       {row(S::uploading), row(S::failed)},
       true,
       false,
       true,
       {B::cancel, true, true, false, true}},
      {"all uploaded",
       {row(S::uploaded, true), row(S::uploaded)},
       true,
       false,
       true,
       {B::done, true, true, false, false}},
      {"with failures",
       {row(S::uploaded, true), row(S::failed)},
       true,
       false,
       true,
       {B::close, true, true, true, false}},
      {"only canceled",
       {row(S::canceled)},
       true,
       false,
       true,
       {B::close, true, true, false, false}},
      {"closing", {row(S::failed)}, true, true, true, {B::close, true, false, true, false}},
  };
  for (const auto& c : cases) {
    UploadPanelSnapshot snapshot;
    snapshot.rows = c.rows;
    // anyActive is worked out from the rows instead of being listed in the table, so a case cannot
    // contradict its own rows.
    for (const auto& r : c.rows)
      snapshot.anyActive = snapshot.anyActive || isActiveUpload(r.status);
    snapshot.hasSession = c.hasSession;
    snapshot.closing = c.closing;
    snapshot.started = c.started;
    EXPECT_EQ(controlsOf(snapshot), c.controls) << c.state;
    // The second argument turns dropping off whatever the state, so this holds even for the cases
    // whose full controls allow it.
    EXPECT_FALSE(controlsOf(snapshot, false).dropEnabled) << c.state << " on a phone";
    for (const auto& r : c.rows) {
      // A failed row offers retry only when no other row is active: in the uploading case it does
      // not, in the case with failures it does.
      EXPECT_EQ(rowRetry(r, snapshot), r.status == S::failed && !snapshot.anyActive) << c.state;
      // Being uploaded is not enough for a menu, the row also needs its result: of the two rows in
      // the all uploaded case, only the first has one.
      EXPECT_EQ(rowMenu(r), r.status == S::uploaded && r.hasResult) << c.state;
    }
  }
}

// Prepares every file and stores it, holding uploads while asked to.
class ScriptedDestination : public testing::NamingDestination {
 public:
  // Both values are atomic because the test thread sets or reads them while the uploads run on the
  // loop's thread.
  std::atomic<bool> hold{false};
  std::atomic<int> sending{0};
  // Never touches the reader; the size alone drives the reports. A 50 byte file gives 49 steps,
  // then waits while held, then reports 50 of 50 and returns its entry.
  asio::awaitable<FileEntryDto> uploadContent(CancelTokenPtr cancel, std::string fileId,
                                              std::string, UploadProgress progress, std::string,
                                              std::int64_t size, ByteReader, std::string) override {
    ++sending;
    // Many small progress steps, as a fast transfer reports them.
    for (std::int64_t sent = 1; sent < size; ++sent) progress(sent, size);
    // Cancelling ends the wait even if hold is still set, which the second model test relies on.
    // Awaiting a short timer, rather than sleeping, leaves the loop free to run the other uploads
    // meanwhile.
    while (hold && !cancel->isCancelled()) {
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
      co_await timer.async_wait(asio::use_awaitable);
    }
    // Counted down before the cancel check, so both the throw and the normal return leave sending
    // correct.
    --sending;
    if (cancel->isCancelled()) throw PeerApiError("network-error", "canceled");
    progress(size, size);
    co_return FileEntryDto("r1", names[fileId], names[fileId], FileEntryKind::file, "", size, 1,
                           std::nullopt);
  }
};

// Timers run only when the test says so.
class StepClock : public BrowserClock {
 public:
  // The requested delay is ignored and the callback is only stored. Ids start at 1 because the
  // counter is raised before use.
  Id start(std::chrono::milliseconds, std::function<void()> fn) override {
    timers_[++next_] = std::move(fn);
    return next_;
  }
  void stop(Id id) override { timers_.erase(id); }
  void fireAll() {
    // The timers are taken out before they run, so a callback that starts the next interval adds
    // to a fresh map and waits for the next fireAll() instead of changing the map being walked.
    auto timers = std::move(timers_);
    timers_.clear();
    for (auto& [id, fn] : timers) fn();
  }
  std::size_t pending() const { return timers_.size(); }

 private:
  Id next_ = 0;
  std::map<Id, std::function<void()>> timers_;
};

// The reader reports its end at once, which is enough because the scripted destination does not
// read. The last argument runs on release and counts it, so the counter must outlive every source.
UploadSourcePtr counted(const std::string& name, std::int64_t size, std::atomic<int>* releases) {
  return std::make_shared<UploadSource>(
      name, size, std::nullopt, std::nullopt, std::nullopt,
      [] {
        return ByteReader(
            [](std::span<unsigned char>) -> asio::awaitable<std::size_t> { co_return 0; });
      },
      [releases] { ++*releases; });
}

class UploadPanelModelTest : public ::testing::Test {
 protected:
  UploadPanelModelTest() { loop.start(); }
  // The panel goes first, while the loop still runs, and settle() lets the work its end has posted
  // finish. Only then is the loop stopped and joined, before the members that work may use are
  // destroyed.
  ~UploadPanelModelTest() override {
    panel.reset();
    settle();
    loop.stop();
    loop.join();
  }
  void open(int files) {
    std::vector<UploadSourcePtr> sources;
    for (int i = 0; i < files; ++i) {
      // The upper-case extension lets a test see that the model lowers it, and 50 bytes fix the
      // number of progress steps at 49.
      sources.push_back(counted("f" + std::to_string(i) + ".TXT", 50, &releases));
    }
    auto queue =
        std::make_shared<UploadQueue>(loop.executor(), destination, FileRootDto{"r1", "Docs", 1},
                                      "in/deep", true, std::move(sources), ui, nullptr);
    UploadPanelServices services;
    services.bridge = &bridge;
    services.queue = queue;
    services.rootName = "Docs";
    services.parentPath = "in/deep";
    services.clock = clock;
    // Kept in an optional, so a panel that has not closed differs from one that closed with no
    // entries.
    services.closed = [this](std::vector<FileEntryDto> entries) { closed = std::move(entries); };
    panel = std::make_unique<UploadPanelModel>(std::move(services));
    // Watches the model's signals from here on and aborts the run when a row change is announced
    // inconsistently.
    tester = std::make_unique<QAbstractItemModelTester>(
        panel->items(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  // Work can bounce between the loop and the Qt thread, so one pass is not enough. Each round
  // waits for a marker to run on the loop, then handles Qt events. The panel's interval timers are
  // not fired here.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      std::atomic<bool> turned{false};
      bridge.postToLoop([&] { turned = true; });
      shell::testing::waitUntil([&] { return turned.load(); });
      QCoreApplication::processEvents();
    }
  }
  // Lets the panel draw until `done`, firing its interval timers as they come.
  bool until(const std::function<bool()>& done) {
    // Settles before firing, so posted work arrives before the interval ends. After 500 rounds it
    // gives up, and the final done() call reports the failure to the caller.
    for (int i = 0; i < 500 && !done(); ++i) {
      settle();
      clock->fireAll();
    }
    return done();
  }

  // Declared first so the Qt application exists before any other member is built. The loop
  // likewise comes before the bridge, which takes its executor.
  bool started_ = (shell::testing::qtApp(), true);
  AppLoop loop{1};
  shell::QtBridge bridge{loop.executor()};
  std::shared_ptr<ScriptedDestination> destination = std::make_shared<ScriptedDestination>();
  std::shared_ptr<FakeUiPort> ui = std::make_shared<FakeUiPort>();
  std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
  std::unique_ptr<UploadPanelModel> panel;
  std::unique_ptr<QAbstractItemModelTester> tester;
  std::atomic<int> releases{0};
  std::optional<std::vector<FileEntryDto>> closed;
};

TEST_F(UploadPanelModelTest, DrawsThrottledSnapshotsClosesWithEntriesAndReleasesAtTheEnd) {
  open(3);
  ASSERT_TRUE(until([&] { return panel->items()->rowCount() == 3; }));
  EXPECT_EQ(panel->destination(), (QStringList{"Docs", "in", "deep"}));
  EXPECT_EQ(panel->bottomAction(), "cancel");
  EXPECT_FALSE(panel->addEnabled());
  EXPECT_EQ(panel->items()->data(panel->items()->index(0), UploadItemsModel::ExtensionRole), "txt");

  // Set before start(), so all three uploads are caught in flight at the same moment and none can
  // finish early.
  destination->hold = true;
  panel->start();
  ASSERT_TRUE(shell::testing::waitUntil([&] { return destination->sending == 3; }));
  // 3 files x 49 progress steps, yet the panel draws only while no interval is running.
  settle();
  // No timer has been fired since the last draw, so the second settle() must leave the count
  // unchanged, with exactly one interval pending.
  const int drawn = panel->snapshotsApplied();
  settle();
  EXPECT_EQ(panel->snapshotsApplied(), drawn);  // the interval holds the next picture back
  EXPECT_EQ(clock->pending(), 1u);
  ASSERT_TRUE(until([&] { return panel->progressCardVisible(); }));
  EXPECT_TRUE(panel->addEnabled());
  EXPECT_EQ(panel->progress()->fileCount(), 3);

  destination->hold = false;
  ASSERT_TRUE(until([&] { return panel->bottomAction() == "done"; }));
  EXPECT_FALSE(panel->progressCardVisible());
  EXPECT_EQ(panel->items()->data(panel->items()->index(2), UploadItemsModel::PercentTextRole),
            "100%");
  EXPECT_TRUE(panel->items()->data(panel->items()->index(2), UploadItemsModel::MenuRole).toBool());
  // The bound is the 3 x 49 = 147 progress steps: drawing once per report would reach it.
  EXPECT_LT(panel->snapshotsApplied(), 3 * 49);

  panel->pressBottomButton();
  ASSERT_TRUE(until([&] { return closed.has_value(); }));
  EXPECT_EQ(closed->size(), 3u);
  // Closing hands over the entries but keeps the sources; they are released only when the panel is
  // destroyed.
  EXPECT_EQ(releases, 0);
  panel.reset();
  settle();
  EXPECT_EQ(releases, 3);
}

TEST_F(UploadPanelModelTest, EndingWhileUploadingCancelsAndReleasesEachSourceOnce) {
  open(2);
  destination->hold = true;
  panel->start();
  ASSERT_TRUE(shell::testing::waitUntil([&] { return destination->sending == 2; }));
  // The tester watches the panel's items, so it goes before them.
  tester.reset();
  panel.reset();
  // hold is never cleared here, so sending can only fall to 0 because the panel's end cancelled
  // both uploads.
  ASSERT_TRUE(shell::testing::waitUntil([&] {
    settle();
    return destination->sending == 0 && releases == 2;
  }));
  // A further settle gives a second release the chance to show, since the wait above ends as soon
  // as the count is 2.
  settle();
  EXPECT_EQ(releases, 2);
}

}  // namespace
}  // namespace qv::screens
