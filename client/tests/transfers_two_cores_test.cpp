// A folder download between two complete app cores over loopback TLS through the real
// remote file source, paced by the host's own rate limit.

#include <gtest/gtest.h>

#include "client/download_cache.hpp"
#include "client/tests/transfer_cores.hpp"
#include "client/tests/transfer_test_fakes.hpp"

namespace qv {
namespace {

using testing::eventually;
using testing::readFile;
using testing::TransferCores;

// More than the host's 600 content requests per minute, so some are refused for the rate
// limit and retried.
constexpr int kFolderFiles = 700;

TEST(TransfersTwoCores, FolderDownloadFromPeerRetriesThroughTheRateLimit) {
  TransferCores cores;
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
    return std::make_shared<DownloadCache>(a.loop.executor(), downloadSourceOf(cores.opened.source),
                                           sessions, keepAwake, a.ui);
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
  // The host refused some for its limit; every file still arrived.
  const auto requests = cores.onHost([&] { return cores.probe->contentRequests; });
  EXPECT_GT(requests, kFolderFiles);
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
