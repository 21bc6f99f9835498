// Close, upload-then-reveal and the reveal loop of the browser page.

#include <gtest/gtest.h>

#include <filesystem>

#include "client/download_cache.hpp"
#include "platform/keep_awake/keep_awake.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"

namespace qv::screens::testing {
namespace {

using namespace std::chrono_literals;

std::string keyOf(const std::string& path) {
  return std::string("r") + '\0' + path;
}

class BrowserRevealTest : public BrowserFixture {
 protected:
  void openListing(int count, DeviceType type = DeviceType::windows) {
    open({root("r", "Share")}, type);
    untilRequests(1);
    std::vector<FileEntryDto> entries;
    for (int i = 0; i < count; ++i) entries.push_back(file("r", "f" + std::to_string(1000 + i)));
    answer(0, std::move(entries));
  }
  // An upload source that counts its releases (on the app loop).
  UploadSourcePtr countedSource(const std::string& name) {
    return std::make_shared<UploadSource>(
        name, 1, std::nullopt, std::nullopt, std::nullopt, [] { return ByteReader(); },
        [this] { ++releases; });
  }
  std::atomic<int> releases{0};
};

TEST_F(BrowserRevealTest, CloseAsksOnlyWhenConfiguredAndMentionsDownloadsOnlyForRemoteDevices) {
  struct Case {
    const char* name;
    DeviceType type;
    bool confirm;
    std::vector<bool> answers;  // given in turn
    std::vector<bool> questions;
    int pops;
  };
  const std::vector<Case> cases{
      {"remote, yes", DeviceType::windows, true, {true}, {true}, 1},
      {"this device, yes", DeviceType::thisDevice, true, {true}, {false}, 1},
      {"declined, then asked again", DeviceType::windows, true, {false, true}, {true, true}, 1},
      {"no confirmation", DeviceType::windows, false, {}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    questions.clear();
    pops = 0;
    open({root("r", "Share"), root("s", "Music")}, c.type);
    page->setConfirmClose(c.confirm);
    for (bool yes : c.answers) {
      EXPECT_TRUE(page->interceptPop());  // the back key on the roots level asks to close
      page->requestClose();               // a second request while asking is ignored
      page->answerCloseConfirmation(yes);
      EXPECT_EQ(page->closing(), yes);
    }
    if (c.answers.empty()) page->requestClose();
    clock->advance(0ms);
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(pops, c.pops);
    EXPECT_TRUE(page->popAllowed());
    EXPECT_FALSE(page->interceptPop());  // the real pop goes through now
    page.reset();
  }
}

TEST_F(BrowserRevealTest, CloseWhileLoadingCancelsTheListingAndDisposesTheDownloadsOnce) {
  const auto base = std::filesystem::temp_directory_path() / "qv_browser_close_test";
  std::filesystem::remove_all(base);
  std::shared_ptr<DownloadCache> cache;
  int made = 0;
  makeDownloads = [&] {
    ++made;
    cache = std::make_shared<DownloadCache>(
        loop.executor(), source,
        std::make_shared<DownloadSessions>(base / kDownloadSessionsFolderName),
        std::make_shared<KeepAwake>(std::make_shared<NoopKeepAwakeBackend>()), nullptr);
    return cache;
  };
  open({root("r", "Share")});
  source->setHonourCancel(false);
  untilRequests(1);
  page->requestClose();
  page->closeNow();
  EXPECT_TRUE(source->tokenCancelled(0));
  page->answerCloseConfirmation(true);  // closes once, pops once
  answer(0, {file("r", "late.txt")});
  EXPECT_FALSE(page->hasEntries());  // the late reply did not land
  clock->advance(0ms);
  EXPECT_EQ(pops, 1);
  page.reset();  // leaving the tree disposes again, which does nothing
  settle();
  EXPECT_EQ(made, 1);
  const bool refused = source->onLoop(
      [&] { return cache->enqueueDownload(root("r", "Share"), file("r", "x.txt")) == nullptr; });
  EXPECT_TRUE(refused);
  source->onLoop([&] { cache.reset(); });
  std::filesystem::remove_all(base);
}

TEST_F(BrowserRevealTest, UploadThenRevealReleasesEverySourceOnceWhenItCannotUpload) {
  struct Case {
    const char* name;
    DeviceType type;
    std::function<void(BrowserRevealTest&)> setup;
    bool opensPanel;
  };
  const std::vector<Case> cases{
      {"current folder", DeviceType::windows, [](BrowserRevealTest&) {}, true},
      {"this device's folder", DeviceType::thisDevice, [](BrowserRevealTest&) {}, true},
      {"roots level", DeviceType::windows, [](BrowserRevealTest& t) { t.page->goUp(); }, false},
      {"closing", DeviceType::windows, [](BrowserRevealTest& t) { t.page->requestClose(); }, false},
      {"page gone", DeviceType::windows, [](BrowserRevealTest& t) { t.page->unmount(); }, false},
      {"no write right", DeviceType::windows,
       [](BrowserRevealTest& t) {
         t.page->goUp();
         t.page->load();
         t.untilRequests(2);
         t.source->answerRoots(1, RootListing{{root("r", "Share")}, false, false});
         t.settle();
         t.page->openFolderAt(0);
         t.untilRequests(3);
         t.answer(2, {});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int panels = 0;
    showUploadPanel = [&](UploadPanelRequest request, auto) {
      ++panels;
      EXPECT_EQ(request.root.id, "r");
      EXPECT_EQ(request.sources.size(), 2u);
      // Only a remote device's uploads are kept as downloaded copies.
      EXPECT_EQ(static_cast<bool>(request.storeUploadedCopy), c.type != DeviceType::thisDevice);
    };
    releases = 0;
    openListing(1, c.type);
    c.setup(*this);
    page->uploadThenReveal({countedSource("a"), countedSource("b")},
                           std::make_pair(std::optional<std::string>("r"), std::string()));
    settle();
    EXPECT_EQ(panels, c.opensPanel ? 1 : 0);
    EXPECT_EQ(releases.load(), c.opensPanel ? 0 : 2);
    page.reset();
  }
  // A target the user has left.
  releases = 0;
  openListing(1);
  page->uploadThenReveal({countedSource("a")},
                         std::make_pair(std::optional<std::string>("r"), std::string("old")));
  settle();
  EXPECT_EQ(releases.load(), 1);
}

TEST_F(BrowserRevealTest, AnUploadReloadsOnlyWhenEntriesCameBackAndThenRevealsTheFirst) {
  std::function<void(std::vector<FileEntryDto>)> closePanel;
  showUploadPanel = [&](UploadPanelRequest, auto closed) { closePanel = closed; };
  openListing(3);
  page->uploadThenReveal({countedSource("a")});
  ASSERT_TRUE(closePanel);
  closePanel({});
  settle();
  EXPECT_EQ(source->requestCount(), 1u);

  page->uploadThenReveal({countedSource("new.bin")});
  closePanel({file("r", "new.bin")});
  untilRequests(2);
  answer(1, {file("r", "f1000"), file("r", "new.bin")});
  EXPECT_EQ(page->revealKey(), QString::fromStdString(keyOf("new.bin")));
  viewport.tiles[QString::fromStdString(keyOf("new.bin"))] = 9800;
  clock->advance(2 * kRevealStepWait);
  EXPECT_TRUE(page->revealKey().isEmpty());
  // Not built at first: a jump to the estimate (the last of two entries: the end), then the
  // built tile is animated to a quarter of the viewport over 350 + 140 x 350 / 600 ms.
  EXPECT_EQ(viewport.jumps, std::vector<double>{10000});
  ASSERT_EQ(viewport.animations.size(), 1u);
  EXPECT_DOUBLE_EQ(viewport.animations[0].first, 9800 - 0.25 * 600);
  EXPECT_EQ(viewport.animations[0].second, 432);
}

TEST_F(BrowserRevealTest, FrameWorkStopsAtUnmountAndAShortListIsNotScrolledBelowItsTop) {
  open({root("r", "Share")});
  untilRequests(1);
  answer(0, {folder("r", "docs")});
  int ends = 0;
  QObject::connect(page.get(), &BrowserController::breadcrumbToEnd, [&] { ++ends; });
  page->openFolderAt(0);
  untilRequests(2);
  answer(1, {});
  page->unmount();
  clock->advance(0ms);
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(viewport.jumps.empty());

  // A list shorter than its view reports a negative extent.
  open({root("r", "Share")});
  untilRequests(1);
  answer(0, {folder("r", "docs")});
  page->openFolderAt(0);
  untilRequests(2);
  answer(1, {});
  clock->advance(0ms);
  viewport.jumps.clear();
  viewport.extent = -40;
  page->goUp();
  clock->advance(0ms);
  EXPECT_EQ(viewport.jumps, std::vector<double>{0});
}

TEST_F(BrowserRevealTest, RevealJumpsToEstimatesUntilTheTileIsBuiltThenAnimatesIt) {
  openListing(101);
  viewport.extent = 100000;
  viewport.buildReach = 30000;
  viewport.tiles[QString::fromStdString(keyOf("f1080"))] = 80000 + 3000;
  page->highlightKey(keyOf("f1080"), true);
  clock->advance(kRevealStepWait);
  ASSERT_EQ(viewport.jumps.size(), 1u);
  EXPECT_DOUBLE_EQ(viewport.jumps[0], 100000.0 * 80 / 100);
  clock->advance(kRevealStepWait);
  ASSERT_EQ(viewport.animations.size(), 1u);
  // 2850 pixels in a viewport 600 high: 350 + 140 x 4.75 = 1015 ms, clamped.
  EXPECT_EQ(viewport.animations[0].second, kRevealMaxMs);
  EXPECT_TRUE(page->revealKey().isEmpty());
}

TEST_F(BrowserRevealTest, RevealEndsForHiddenEntriesAfterSixTriesAndWhenANewerOneStarts) {
  openListing(50);
  // Hidden by the search: ends at once, without scrolling.
  page->openSearch("f100");
  clock->advance(kSearchDebounce);
  page->highlightKey(keyOf("f1040"), true);
  clock->advance(kRevealStepWait);
  EXPECT_TRUE(page->revealKey().isEmpty());
  EXPECT_TRUE(viewport.jumps.empty());
  page->closeSearch();

  // Never built: six jumps, then the key is cleared.
  viewport.buildReach = -1;
  viewport.tiles[QString::fromStdString(keyOf("f1040"))] = 0;
  int step = 0;
  page->highlightKey(keyOf("f1040"), true);
  viewport.jumps.clear();
  for (; step < 20 && !page->revealKey().isEmpty(); ++step) {
    viewport.at += 5;  // the list moved on its own, so every estimate differs again
    clock->advance(kRevealStepWait);
  }
  EXPECT_EQ(viewport.jumps.size(), std::size_t(kRevealMaxTries));

  // A newer reveal wins; the older one stops without touching the state.
  viewport.jumps.clear();
  page->highlightKey(keyOf("f1010"), true);
  page->highlightKey(keyOf("f1020"), false);
  clock->advance(kRevealStepWait);
  EXPECT_EQ(viewport.jumps.size(), 1u);
  EXPECT_EQ(page->revealKey(), QString::fromStdString(keyOf("f1020")));

  // A keyboard move's reveal ends with Escape, which also removes the cursor.
  page->moveFocusTo(30, false);
  EXPECT_EQ(page->revealKey(), QString::fromStdString(keyOf("f1030")));
  EXPECT_TRUE(page->handleBrowserKey(Qt::Key_Escape, {}, {}, KeyPhase::down, true));
  EXPECT_TRUE(page->revealKey().isEmpty());
  EXPECT_TRUE(page->focusedKey().isEmpty());
}

}  // namespace
}  // namespace qv::screens::testing
