/*
 * Runs the download cache against scripted fakes on one io_context, with real files in a temporary
 * folder. The fake source decides what a transfer sees (bytes, holds, rate limits, listing errors)
 * and counts what was asked of it, while two fake clocks take the place of the retry and cleanup
 * delays. A test either runs one coroutine to its end with runTask or enqueues work and pumps the
 * loop until a condition holds. It then compares the cache's items with the source's counters and
 * the files on disk.
 */
#include "client/download_cache.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <fstream>
#include <sstream>

#include "client/tests/support/client_test_support.hpp"
#include "client/tests/transfer_test_fakes.hpp"
#include "platform/async/spawn.hpp"
#include "records/testing/fake_ui_port.hpp"

namespace qv {
namespace {

using testing::fileEntry;
using testing::filesBelow;
using testing::folderEntry;
using testing::rootOne;

// Keeps the sequence of switches, so a test can read the latest state with back() while transfers
// are still running.
struct CountingBackend : KeepAwakeBackend {
  std::vector<bool> switches;
  void setAwake(bool on) override { switches.push_back(on); }
};

class DownloadCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name, so two tests of this suite never share files; whatever
    // an aborted run left there is removed first.
    base =
        std::filesystem::temp_directory_path() /
        ("qv_dl_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    sessions = std::make_shared<DownloadSessions>(base / kDownloadSessionsFolderName,
                                                  cleanupClock.delay());
    source = std::make_shared<testing::FakeDownloadSource>();
    backend = std::make_shared<CountingBackend>();
    keepAwake = std::make_shared<KeepAwake>(backend);
    // Retry waits end without a test having to fire them, yet the clock still records the
    // requested delays. The cleanup clock is left manual, because a test must see the folder
    // survive until fire().
    retryClock.instant = true;
    cache = std::make_shared<DownloadCache>(io.get_executor(), source, sessions, keepAwake, ui,
                                            retryClock.delay());
    cache->addListener([this] { ++notifications; });
  }
  void TearDown() override {
    // Disposal runs on the loop before the folder is deleted, so transfers are stopped before
    // their files go. One test has already disposed its cache by now, so a second disposal must be
    // harmless.
    testing::runTask(io, cache->disposeDownloads());
    std::filesystem::remove_all(base);
  }
  void addFile(const std::string& path, std::string bytes) {
    source->files[path].bytes = std::move(bytes);
  }
  // Runs the loop until `done` holds.
  template <class F>
  void until(F done) {
    // Gives up after 2000 rounds of 5 ms, about 10 seconds, so a condition that never holds fails
    // the test instead of hanging it. The ASSERT returns from this helper only; the calling test
    // goes on.
    for (int i = 0; i < 2000 && !done(); ++i) testing::settle(io, std::chrono::milliseconds(5));
    ASSERT_TRUE(done());
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Declared first and therefore destroyed last: the cache is released while the io_context whose
  // executor it was given still exists.
  asio::io_context io;
  std::filesystem::path base;
  testing::FakeClock cleanupClock;
  testing::FakeClock retryClock;
  std::shared_ptr<DownloadSessions> sessions;
  std::shared_ptr<testing::FakeDownloadSource> source;
  std::shared_ptr<CountingBackend> backend;
  std::shared_ptr<KeepAwake> keepAwake;
  std::shared_ptr<FakeUiPort> ui = std::make_shared<FakeUiPort>();
  std::shared_ptr<DownloadCache> cache;
  // Counts calls from the listener added in SetUp. A cache that a test builds for itself does not
  // add to it.
  int notifications = 0;
};

TEST_F(DownloadCacheTest, DownloadsIntoSessionAttemptFolderAndSharesOneWaiter) {
  addFile("docs/a:b.txt", std::string(100000, 'x'));
  const auto entry = fileEntry("docs/a:b.txt", 100000);
  auto both =
      [&]() -> asio::awaitable<std::pair<std::optional<std::string>, std::optional<std::string>>> {
    auto first = cache->ensureLocalCopy(rootOne(), entry);
    auto second = cache->ensureLocalCopy(rootOne(), entry);
    auto a = co_await std::move(first);
    auto b = co_await std::move(second);
    co_return std::make_pair(a, b);
  };
  auto [a, b] = testing::runTask(io, both());
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  // Two requests for one version cost a single open, and both callers get the same path.
  EXPECT_EQ(source->opens, 1);
  const std::filesystem::path path = *a;
  // Only the last part of the remote path names the copy, and the colon is replaced:
  // "docs/a:b.txt" becomes "a_b.txt". Above it come a folder with a 32-character name for the
  // attempt and then the session's folder, so equal file names from different remote folders
  // cannot collide.
  EXPECT_EQ(path.filename(), "a_b.txt");
  EXPECT_EQ(path.parent_path().filename().string().size(), 32u);
  EXPECT_EQ(path.parent_path().parent_path().filename(), cache->sessionId());
  EXPECT_EQ(readFile(*a), std::string(100000, 'x'));
  EXPECT_TRUE(filesBelow(base, ".part").empty());
  auto item = cache->findDownload(entry);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->status, DownloadStatus::completed);
  EXPECT_EQ(item->bytesDone, 100000);
  testing::settle(io, std::chrono::milliseconds(10));  // the history entry follows the copy
  EXPECT_EQ(source->recorded, std::vector<std::string>{"docs/a:b.txt"});
  // Same version: not queued again; another version is.
  EXPECT_FALSE(cache->enqueueDownload(rootOne(), entry));
  EXPECT_TRUE(cache->enqueueDownload(rootOne(), fileEntry("docs/a:b.txt", 100000, 2000)));
}

// A completed copy whose file went (its session folder cleared, removed by hand) is never
// handed out as a path: it is downloaded again.
TEST_F(DownloadCacheTest, ACompletedCopyWhoseFileIsGoneIsDownloadedAgain) {
  addFile("a.txt", "alpha");
  const auto entry = fileEntry("a.txt", 5);
  const auto first = testing::runTask(io, cache->ensureLocalCopy(rootOne(), entry));
  ASSERT_TRUE(first);
  // Answered from the finished copy, so opens stays at 1. Only the request after the file's
  // removal raises it to 2.
  EXPECT_EQ(testing::runTask(io, cache->ensureLocalCopy(rootOne(), entry)), first);
  EXPECT_EQ(source->opens, 1);
  std::filesystem::remove(*first);
  const auto again = testing::runTask(io, cache->ensureLocalCopy(rootOne(), entry));
  ASSERT_TRUE(again);
  EXPECT_EQ(source->opens, 2);
  EXPECT_EQ(readFile(*again), "alpha");
  // The item must take over the new path too, since callers also read localPath straight from
  // findDownload.
  EXPECT_EQ(cache->findDownload(entry)->localPath, again);
}

TEST_F(DownloadCacheTest, ConcurrencyByPeerTypeAndSize) {
  struct Case {
    DeviceType type;
    std::int64_t firstSize;
    int expected;
  };
  // A desktop peer gets four transfers whatever the size, which is why the linux row has a large
  // first file. A phone gets three, or two while a large file is among the running ones, as in the
  // ios row.
  for (const auto& c : std::vector<Case>{{DeviceType::windows, 10, 4},
                                         {DeviceType::linux, kPhoneLargeFileBytes, 4},
                                         {DeviceType::android, 10, 3},
                                         {DeviceType::ios, kPhoneLargeFileBytes, 2}}) {
    // A new source and cache for each row start the counters at zero; the session store and the
    // keep-awake object are carried over, so a hold left by one row would show up in the next.
    source = std::make_shared<testing::FakeDownloadSource>();
    source->type = c.type;
    cache = std::make_shared<DownloadCache>(io.get_executor(), source, sessions, keepAwake, ui,
                                            retryClock.delay());
    for (int i = 0; i < 8; ++i) {
      auto name = "f" + std::to_string(i);
      source->files[name].bytes = "abc";
      source->files[name].hold = true;
      // Only the declared size of f0 varies; its content stays three bytes. The test therefore
      // looks at counts and never at how f0 ended.
      cache->enqueueDownload(rootOne(), fileEntry(name, i == 0 ? c.firstSize : 3));
    }
    until([&] { return source->active == c.expected; });
    // The wait above stops as soon as the expected number is reached. This extra time lets a
    // surplus transfer start, which maxActive would then reveal.
    testing::settle(io, std::chrono::milliseconds(30));
    EXPECT_EQ(static_cast<int>(cache->activeCount()), c.expected);
    EXPECT_EQ(source->maxActive, c.expected) << static_cast<int>(c.type);
    EXPECT_EQ(backend->switches.back(), true);
    source->released = true;
    until([&] { return cache->activeCount() == 0 && cache->queuedCount() == 0; });
    // The hold has to go once nothing runs or waits, not merely when one transfer ends.
    EXPECT_FALSE(cache->keepAwakeHeld());
    EXPECT_EQ(keepAwake->count(), 0);
  }
}

TEST_F(DownloadCacheTest, RateLimitRetriedEverySecondInFreshAttempts) {
  addFile("busy.bin", "payload");
  // Three refusals and one success make four opens, with one wait between neighbouring opens,
  // hence exactly three recorded delays.
  source->files["busy.bin"].rateLimits = 3;
  auto path = testing::runTask(io, cache->ensureLocalCopy(rootOne(), fileEntry("busy.bin", 7)));
  ASSERT_TRUE(path);
  EXPECT_EQ(readFile(*path), "payload");
  EXPECT_EQ(source->opens, 4);
  EXPECT_EQ(retryClock.requested,
            std::vector<std::chrono::milliseconds>(3, kDownloadRateLimitRetry));
  // One attempt folder per try; no partial file left anywhere.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*cache->sessionDirectory()),
                          std::filesystem::directory_iterator()),
            4);
  EXPECT_TRUE(filesBelow(base, ".part").empty());
}

TEST_F(DownloadCacheTest, WrongLengthFailsAndLongStreamIsStoppedOnArrival) {
  struct Case {
    std::string bytes;
    std::optional<std::int64_t> announced;
    std::optional<std::int64_t> entrySize;
    bool completes;
  };
  const std::vector<Case> cases{
      {"12345", 10, 10, false},                           // ends early
      {std::string(4000, 'y'), 10, 10, false},            // longer than announced
      {std::string(4000, 'y'), std::nullopt, 10, false},  // longer than the entry says
      {"abc", std::nullopt, std::nullopt, true},          // nothing announced: any length
  };
  int index = 0;
  for (const auto& c : cases) {
    const auto name = "f" + std::to_string(index++);
    auto& file = source->files[name];
    file.bytes = c.bytes;
    file.chunk = 4;
    file.announced = c.announced;
    // A silent source announces no length, which leaves the entry's size, if it has one, as the
    // only limit to check against.
    file.silent = !c.announced;
    // served is a running total over the rows, so each row measures its own share from here.
    const auto before = source->served;
    auto entry = fileEntry(name, c.entrySize);
    auto path = testing::runTask(io, cache->ensureLocalCopy(rootOne(), entry));
    EXPECT_EQ(path.has_value(), c.completes) << name;
    // A failed download stays in the cache with its status, unlike a canceled one, whose item
    // disappears.
    auto item = cache->findDownload(entry);
    ASSERT_TRUE(item) << name;
    EXPECT_EQ(item->status, c.completes ? DownloadStatus::completed : DownloadStatus::failed);
    if (c.bytes.size() > 100) {
      // With chunks of 4 bytes and 10 expected, the totals run 4, 8, 12. The third chunk is the
      // first to pass 10, so the transfer must stop there with 12 of the 4000 bytes served.
      EXPECT_LE(source->served - before, 12u) << "read past the expected size";
    }
  }
  EXPECT_TRUE(filesBelow(base, ".part").empty());
}

TEST_F(DownloadCacheTest, CancelQueuedAtOnceAndRunningWhenItStops) {
  for (int i = 0; i < 5; ++i) {
    addFile("f" + std::to_string(i), "data");
    source->files["f" + std::to_string(i)].hold = true;
  }
  for (int i = 0; i < 5; ++i)
    cache->enqueueDownload(rootOne(), fileEntry("f" + std::to_string(i), 4));
  // Four of the five held files run, which leaves f4, enqueued last, as the queued one.
  until([&] { return source->active == 4; });
  // Queued: removed at once, its waiter answers none.
  std::optional<std::optional<std::string>> waited;
  // The outer optional tells whether the waiter has returned, the inner one holds its answer. The
  // loop below waits for the outer, and the check after it expects the inner to be empty.
  auto waitQueued = [&]() -> asio::awaitable<void> {
    waited = co_await cache->ensureLocalCopy(rootOne(), fileEntry("f4", 4));
  };
  spawnDetached(io, "a test's coroutine", waitQueued());
  // Lets the waiter attach to the queued f4 first. A cancel that came earlier would leave it
  // asking for a file no longer queued, which could start a new download.
  testing::settle(io, std::chrono::milliseconds(10));
  cache->cancelDownload(fileEntry("f4", 4));
  EXPECT_FALSE(cache->findDownload(fileEntry("f4", 4)));
  until([&] { return waited.has_value(); });
  EXPECT_FALSE(*waited);
  // Running: removed once its transfer stops, with the user's reason.
  cache->cancelDownload(fileEntry("f0", 4));
  // The loop has not run since the cancel, so the transfer had no chance to stop and its item must
  // still be there.
  EXPECT_TRUE(cache->findDownload(fileEntry("f0", 4)));
  until([&] { return !cache->findDownload(fileEntry("f0", 4)); });
  EXPECT_EQ(source->cancelReasons, std::vector<std::string>{"Canceled"});
  EXPECT_TRUE(filesBelow(base, ".part").size() == 3u);  // the three still held
  source->released = true;
  until([&] { return cache->activeCount() == 0; });
  EXPECT_TRUE(filesBelow(base, ".part").empty());
  // Five files less the canceled f4 and f0: the other three finished after the release and stay
  // listed.
  EXPECT_EQ(cache->itemCount(), 3u);
}

TEST_F(DownloadCacheTest, FolderDownloadGroupsListsAndPrunes) {
  for (auto name : {"d/a", "d/b", "d/sub/c"}) {
    addFile(name, "x");
    source->tree.push_back(fileEntry(name, 1));
  }
  source->tree.push_back(folderEntry("d/sub"));  // folders in the stream are skipped
  const auto folder = folderEntry("d");
  testing::runTask(io, cache->downloadFolder(rootOne(), folder));
  EXPECT_EQ(cache->itemCount(), 3u);
  // The group goes away once its files are finished, so its absence is the signal that the
  // statuses below can be checked.
  until([&] { return !cache->findFolderDownloadGroup(folder); });
  for (auto name : {"d/a", "d/b", "d/sub/c"}) {
    EXPECT_EQ(cache->findDownload(fileEntry(name, 1))->status, DownloadStatus::completed);
  }
}

TEST_F(DownloadCacheTest, FolderListingFailureCancelsUnfinishedAndIsPassedOn) {
  addFile("d/done", "x");
  addFile("d/held", "x");
  source->files["d/held"].hold = true;
  source->tree = {fileEntry("d/done", 1), fileEntry("d/held", 1)};
  source->treeFailure = "listing broke";
  const auto folder = folderEntry("d");
  // Turns the result into a value: the message of a PeerApiError, or an empty string for a normal
  // end. Both halves of the test use it, and as the coroutines refer to these lambdas, the lambdas
  // must outlive them.
  auto run = [&]() -> asio::awaitable<std::string> {
    try {
      co_await cache->downloadFolder(rootOne(), folder);
    } catch (const PeerApiError& error) {
      co_return error.message;
    }
    co_return "";
  };
  // Keeps the listing open after its entries have arrived. The failure then strikes with d/done
  // completed and d/held still running, the two states that must be treated differently.
  source->holdTree = true;
  std::optional<std::string> outcome;
  auto capture = [&]() -> asio::awaitable<void> { outcome = co_await run(); };
  spawnDetached(io, "a test's coroutine", capture());
  until([&] {
    return cache->findDownload(fileEntry("d/done", 1)) &&
           cache->findDownload(fileEntry("d/done", 1))->status == DownloadStatus::completed;
  });
  source->holdTree = false;
  until([&] { return outcome.has_value(); });
  EXPECT_EQ(*outcome, "listing broke");
  EXPECT_FALSE(cache->findFolderDownloadGroup(folder));
  // A running transfer is removed only when it has stopped, so this needs a wait, while the
  // completed copy must survive the failure.
  until([&] { return !cache->findDownload(fileEntry("d/held", 1)); });
  EXPECT_EQ(cache->findDownload(fileEntry("d/done", 1))->status, DownloadStatus::completed);

  // Canceled while listing: ends quietly.
  source->holdTree = true;
  // With no failure set and the listing held open, only the cancel can end this run. Clearing
  // outcome makes the later wait look at this run and not the previous one.
  source->treeFailure.reset();
  outcome.reset();
  spawnDetached(io, "a test's coroutine", capture());
  // The group must exist before the cancel, or there would be nothing to cancel and the held
  // listing would never end.
  until([&] { return cache->findFolderDownloadGroup(folder) != nullptr; });
  cache->cancelFolderDownload(folder);
  until([&] { return outcome.has_value(); });
  EXPECT_EQ(*outcome, "");
}

TEST_F(DownloadCacheTest, DisposeCancelsWaitsAndRemovesFolderAfterDelay) {
  for (auto name : {"a", "b"}) {
    addFile(name, "data");
    source->files[name].hold = true;
    cache->enqueueDownload(rootOne(), fileEntry(name, 4));
  }
  until([&] { return source->active == 2; });
  // Two running transfers share one hold on the keep-awake object.
  EXPECT_EQ(keepAwake->count(), 1);
  // Read before disposal, while the session is still live, because the path is needed to watch the
  // folder afterwards.
  const auto folder = *cache->sessionDirectory();
  testing::runTask(io, cache->disposeDownloads());
  // One reason per running transfer, and a different text from the "Canceled" a user's own cancel
  // sends.
  EXPECT_EQ(source->cancelReasons, (std::vector<std::string>{"Browser closed", "Browser closed"}));
  EXPECT_EQ(cache->itemCount(), 0u);
  EXPECT_EQ(keepAwake->count(), 0);
  // A disposed cache takes no new work; otherwise a download could write into a folder already due
  // for deletion.
  EXPECT_FALSE(cache->enqueueDownload(rootOne(), fileEntry("a", 4)));
  testing::settle(io, std::chrono::milliseconds(20));
  // 600000 ms is ten minutes. The folder must outlast disposal by that long, and only fire() lets
  // the deletion go ahead.
  EXPECT_EQ(cleanupClock.requested.back(), std::chrono::milliseconds(600000));
  EXPECT_TRUE(std::filesystem::exists(folder));
  cleanupClock.fire();
  until([&] { return !std::filesystem::exists(folder); });
}

TEST_F(DownloadCacheTest, ProgressIsThrottled) {
  addFile("big", std::string(400000, 'z'));
  source->files["big"].chunk = 100;  // 4000 chunks
  notifications = 0;
  auto path = testing::runTask(io, cache->ensureLocalCopy(rootOne(), fileEntry("big", 400000)));
  ASSERT_TRUE(path);
  // One notification per 250 ms at most, plus the state changes; never one per chunk.
  EXPECT_LT(notifications, 100);
}

TEST_F(DownloadCacheTest, UploadedCopyKeptOnlyWithTheRightSize) {
  const auto local = base / "local.txt";
  // The temporary stream is destroyed at the end of this statement, so the nine bytes are flushed
  // and closed before anything reads the file.
  std::ofstream(local) << "uploaded!";
  // The reader is supplied in both cases; leaving out the path is what forces the copy through the
  // byte stream.
  auto make = [&](std::optional<std::filesystem::path> file) {
    return std::make_shared<UploadSource>("local.txt", 9, std::nullopt, std::nullopt, file,
                                          [local] { return makeFileReader(local); });
  };
  testing::runTask(io,
                   cache->cacheUploadedCopy(rootOne(), fileEntry("up/local.txt", 9), make(local)));
  auto item = cache->findDownload(fileEntry("up/local.txt", 9));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->status, DownloadStatus::completed);
  EXPECT_EQ(readFile(*item->localPath), "uploaded!");
  // Through the byte stream when there is no local file; a wrong size keeps nothing.
  testing::runTask(
      io, cache->cacheUploadedCopy(rootOne(), fileEntry("up/s.txt", 9), make(std::nullopt)));
  EXPECT_TRUE(cache->findDownload(fileEntry("up/s.txt", 9)));
  // The entry says 5 bytes but the source delivers 9, so neither an item nor a file may remain.
  // The final count of two covers only the earlier uploads.
  testing::runTask(io,
                   cache->cacheUploadedCopy(rootOne(), fileEntry("up/bad.txt", 5), make(local)));
  EXPECT_FALSE(cache->findDownload(fileEntry("up/bad.txt", 5)));
  EXPECT_EQ(filesBelow(*cache->sessionDirectory()).size(), 2u);
}

TEST_F(DownloadCacheTest, CaseOnlyRenameMovesCachedCopy) {
  addFile("a.txt", "abc");
  auto path = testing::runTask(io, cache->ensureLocalCopy(rootOne(), fileEntry("a.txt", 3)));
  ASSERT_TRUE(path);
  // The two names differ only in case, which on a case-insensitive file system means the same
  // file. The item must change its key and its file must take the new name without losing the
  // bytes.
  testing::runTask(io, cache->moveCachedDownload(fileEntry("a.txt", 3), fileEntry("A.txt", 3)));
  EXPECT_FALSE(cache->findDownload(fileEntry("a.txt", 3)));
  auto moved = cache->findDownload(fileEntry("A.txt", 3));
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::filesystem::path(*moved->localPath).filename(), "A.txt");
  EXPECT_EQ(readFile(*moved->localPath), "abc");
  // Its file gone: the item is dropped.
  std::filesystem::remove(*moved->localPath);
  // With no file left to rename, the item is dropped under both names, hence the count of zero.
  testing::runTask(io, cache->moveCachedDownload(fileEntry("A.txt", 3), fileEntry("B.txt", 3)));
  EXPECT_EQ(cache->itemCount(), 0u);
}

TEST_F(DownloadCacheTest, SaveLocationOffersASafeNameAndPassesTheChoiceOn) {
  struct Case {
    std::string suggested;
    std::string offered;
    std::optional<std::string> chosen;
  };
  // Only the last path part is offered, so "../../.config/a:b?.txt" becomes "a_b_.txt", with ":"
  // and "?" each replaced. "con" is a reserved device name on Windows, so that one gains an
  // underscore. The last row stands for a dialog closed without a choice.
  for (const auto& c : std::vector<Case>{{"report.pdf", "report.pdf", "/home/u/report.pdf"},
                                         {"../../.config/a:b?.txt", "a_b_.txt", "/tmp/x.txt"},
                                         {"con.txt", "_con.txt", std::nullopt}}) {
    // The answer must be queued before the question is asked. It comes back unchanged: cleaning
    // applies to the offered name, not to the path the user picked.
    ui->queueSaveLocation(c.chosen);
    EXPECT_EQ(testing::runTask(io, cache->askSaveLocation(c.suggested)), c.chosen);
    EXPECT_EQ(ui->calls().back().kind, "askSaveLocation");
    EXPECT_EQ(ui->calls().back().text, c.offered) << c.suggested;
  }
}

}  // namespace
}  // namespace qv
