// The page's deletes between two complete app cores over loopback TLS: the host's rate
// limit is waited out, and a trash confirmation never ends as a permanent delete.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "client/tests/transfer_cores.hpp"
#include "records/settings_notifier.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"
#include "translations/texts.hpp"

namespace qv::screens::testing {
namespace {

namespace fs = std::filesystem;

// The host's limiters read this clock; it moves only while the page waits to retry.
struct RetryClock {
  // Fixed once at construction. now() adds only the waited time to it, so however long the test
  // really runs, the limiter sees time pass only through wait().
  const RateLimiter::Clock::time_point start = RateLimiter::Clock::now();
  std::atomic<RateLimiter::Clock::rep> waited{0};
  std::atomic<int> waits{0};
  RateLimiter::Clock::time_point now() const {
    return start + RateLimiter::Clock::duration(waited.load());
  }
  // Finishes without suspending: the delay is added to the clock instead of being slept, so a
  // retry after a minute costs no real time. The count of waits lets a test prove that the limit
  // was really reached.
  asio::awaitable<void> wait(std::chrono::milliseconds delay) {
    waited += std::chrono::duration_cast<RateLimiter::Clock::duration>(delay).count();
    ++waits;
    co_return;
  }
};

class BrowserTwoCores : public ::testing::Test {
 protected:
  BrowserTwoCores() { shell::testing::qtApp(); }
  // The actions are built on a reference to the page, so they go first. The event rounds then run
  // while the bridge and the cores still exist; there are several because a handled event may post
  // another.
  ~BrowserTwoCores() override {
    actions.reset();
    page.reset();
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }

  void openPage(OpenedFileSource opened, std::string path) {
    BrowserServices services;
    services.bridge = &bridge;
    services.ui = cores.client.ui;
    services.opened = std::move(opened);
    services.initialRootId = cores.rootId;
    services.initialPath = std::move(path);
    services.clock = clock;
    // Ties both sides together: the delay the page waits before a retry is the same time that
    // passes for the host's limiters.
    services.retryDelay = [this](std::chrono::milliseconds delay) {
      return retryClock.wait(delay);
    };
    // Copied before the move in the next statement, which leaves the original services unusable
    // for the actions.
    BrowserServices forActions = services;
    page = std::make_unique<BrowserController>(std::move(services));
    actions = std::make_unique<BrowserActions>(*page, forActions);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(
        shell::testing::waitUntil([&] { return page->hasEntries() && !page->loading(); }, 20000));
  }
  void untilIdle() {
    ASSERT_TRUE(shell::testing::waitUntil([&] { return !actions->busy(); }, 60000));
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }
  std::vector<std::string> yesNoTitles() {
    std::vector<std::string> titles;
    for (const auto& call : cores.client.ui->calls()) {
      if (call.kind == "showYesNoDialog") titles.push_back(call.text);
    }
    return titles;
  }

  // Must stay above the cores: their limiter clock reads it through this fixture, so it has to be
  // built before them and destroyed after them.
  RetryClock retryClock;
  qv::testing::TransferCores cores{{.limiterClock = [this] { return retryClock.now(); }}};
  shell::QtBridge bridge{cores.client.loop.executor()};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::unique_ptr<BrowserController> page;
  std::unique_ptr<BrowserActions> actions;
};

TEST_F(BrowserTwoCores, DeletingMoreSelectedEntriesThanTheHostAllowsAMinuteDeletesThemAll) {
  constexpr int kEntries = 200;
  fs::create_directories(cores.share / "many");
  for (int i = 0; i < kEntries; ++i) {
    std::ofstream(cores.share / "many" / ("f" + std::to_string(i) + ".txt")) << i;
  }
  openPage(cores.opened, "many");
  ASSERT_EQ(page->visibleEntries().size(), static_cast<std::size_t>(kEntries));
  // The test host's bin refuses, so every entry comes to the permanent question.
  cores.client.ui->queueYesNo(true);
  cores.client.ui->queueYesNo(true);
  page->selectAll();
  actions->deleteSelectedAction();
  untilIdle();
  // Two titles for 200 entries: the permanent question is asked once for the whole selection, not
  // once per entry.
  EXPECT_EQ(yesNoTitles(),
            (std::vector<std::string>{std::string(i18n::t().browser.deleteSelectedTitle()),
                                      std::string(i18n::t().browser.deletePermanentlyTitle())}));
  EXPECT_TRUE(fs::is_empty(cores.share / "many"));
  EXPECT_GT(retryClock.waits.load(), 0);
  // The actions being idle does not mean that the listing has been reloaded, so the page's own
  // loading is waited out before its rows are checked.
  ASSERT_TRUE(shell::testing::waitUntil([&] { return !page->loading(); }, 20000));
  EXPECT_TRUE(page->visibleEntries().empty());
}

TEST_F(BrowserTwoCores, ATrashConfirmationEndsInTheSecondQuestionWhenTheHostTurnedItsTrashOff) {
  std::ofstream(cores.share / "keep.txt") << "mine";
  // The roots reply said the host uses its trash; the host turns it off afterwards.
  OpenedFileSource opened = cores.opened;
  // Only this copy is changed, so the page starts out believing in the trash while the host's
  // setting, changed next, says otherwise.
  opened.deletesUseTrash = true;
  cores.host.onLoop(cores.host.container.read(settingsProvider).setUseTrashForDeletes(false));
  openPage(opened, "");
  cores.client.ui->queueYesNo(true);   // move to the trash
  cores.client.ui->queueYesNo(false);  // not permanently
  // An entry key is the root id, a NUL and the path. The NUL is added as a char, because inside a
  // string literal it would end the text.
  actions->deleteEntryAction(QString::fromStdString(cores.rootId + '\0' + "keep.txt"));
  untilIdle();
  EXPECT_EQ(yesNoTitles(),
            (std::vector<std::string>{std::string(i18n::t().browser.moveToTrashTitle()),
                                      std::string(i18n::t().browser.deletePermanentlyTitle())}));
  EXPECT_TRUE(fs::exists(cores.share / "keep.txt"));
}

}  // namespace
}  // namespace qv::screens::testing
