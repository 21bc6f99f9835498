// A folder download between two complete app cores over loopback TLS through the real
// remote file source, paced by the host's own rate limit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "client/download_cache.hpp"
#include "client/tests/transfer_cores.hpp"
#include "client/tests/transfer_test_fakes.hpp"

namespace qv {
namespace {

using testing::eventually;
using testing::readFile;
using testing::TransferCores;

// More than the host grants in one go, so some are refused for the rate limit and retried.
constexpr int kFolderFiles = FileApiHandlers::kContentCapacity + 100;

// The host's limiters read this clock, and it moves only while the client waits to retry: on
// the steady clock a slow run (a sanitizer build) refills the bucket faster than it asks, and
// nothing is ever refused.
struct RetryClock {
  const RateLimiter::Clock::time_point start = RateLimiter::Clock::now();
  std::atomic<RateLimiter::Clock::rep> waited{0};  // advanced on the client's loop
  std::atomic<int> waits{0};

  RateLimiter::Clock::time_point now() const {
    return start + RateLimiter::Clock::duration(waited.load());
  }
  asio::awaitable<void> wait(std::chrono::milliseconds delay) {
    waited += std::chrono::duration_cast<RateLimiter::Clock::duration>(delay).count();
    ++waits;
    co_return;
  }
};

TEST(TransfersTwoCores, FolderDownloadFromPeerRetriesThroughTheRateLimit) {
  RetryClock retryClock;
  TransferCores cores({.limiterClock = [&retryClock] { return retryClock.now(); }});
  auto& a = cores.client;
  std::filesystem::create_directories(cores.share / "many");
  for (int i = 0; i < kFolderFiles; ++i) {
    testing::writeFile(cores.share / "many" / ("f" + std::to_string(i) + ".txt"),
                       "file " + std::to_string(i));
  }
  const auto many = cores.entryAt("", "many");

  // The whole folder, through the page's download cache.
  auto sessions = std::make_shared<DownloadSessions>(a.home / "tmp" / kDownloadSessionsFolderName);
  auto keepAwake = std::make_shared<KeepAwake>(nullptr);
  auto cache = a.sync([&] {
    return std::make_shared<DownloadCache>(
        a.loop.executor(), cores.opened.source, sessions, keepAwake, a.ui,
        [&retryClock](std::chrono::milliseconds delay) { return retryClock.wait(delay); });
  });
  std::filesystem::create_directories(a.home / "tmp");
  std::size_t maxActive = 0;
  a.sync([&] {
    cache->addListener([&] { maxActive = std::max(maxActive, cache->activeCount()); });
    return 0;
  });
  a.onLoop(cache->downloadFolder(cores.root(), many));
  ASSERT_TRUE(
      eventually(a, [&] { return cache->activeCount() == 0 && cache->queuedCount() == 0; }));
  EXPECT_LE(maxActive, static_cast<std::size_t>(kDesktopDownloadConcurrency));
  // The host refused some for its limit, each refusal was waited out once and retried, and
  // every file still arrived.
  const auto requests = cores.onHost([&] { return cores.probe->contentRequests; });
  EXPECT_GT(retryClock.waits.load(), 0);
  EXPECT_EQ(requests, kFolderFiles + retryClock.waits.load());
  int matching = 0;
  for (const auto& path : testing::filesBelow(*cache->sessionDirectory())) {
    const auto name = path.filename().string();
    EXPECT_FALSE(name.ends_with(".part"));
    const auto index = name.substr(1, name.size() - 5);
    if (readFile(path) == "file " + index) ++matching;
  }
  EXPECT_EQ(matching, kFolderFiles);
  a.onLoop(cache->disposeDownloads());

  EXPECT_EQ(keepAwake->count(), 0);
}

}  // namespace
}  // namespace qv
