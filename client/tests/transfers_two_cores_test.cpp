// A folder download between two complete app cores over loopback TLS through the real
// remote file source.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "client/download_cache.hpp"
#include "client/file_source.hpp"
#include "client/pairing_service.hpp"
#include "client/tests/support/app_core.hpp"

namespace qv {
namespace {

using testing::AppCore;

// More than the host's 600 content requests per minute, so some are refused for the rate
// limit and retried.
constexpr int kFolderFiles = 700;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <class Predicate>
bool eventually(AppCore& core, Predicate predicate, int tries = 6000) {
  for (int i = 0; i < tries; ++i) {
    if (core.sync(predicate)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(TransfersTwoCores, FolderDownloadFromPeerRetriesThroughTheRateLimit) {
  AppCore a{"Core A"};
  AppCore b{"Core B"};
  const auto share = b.home / "share";
  std::filesystem::create_directories(share / "many");
  for (int i = 0; i < kFolderFiles; ++i) {
    std::ofstream(share / "many" / ("f" + std::to_string(i) + ".txt")) << "file " << i;
  }
  const std::string rootId = b.shareFolder(share);
  a.startServer();
  b.startServer();
  a.ui->queuePairConfirm(true);
  b.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  auto opened = a.onLoop(openPeerSource(a.container, b.asDevice()));
  ASSERT_TRUE(opened);
  const FileRootDto root = opened->roots[0];
  const auto listing = a.onLoop(opened->source->listFolder(rootId, "", nullptr));
  const auto many = *std::find_if(listing.entries.begin(), listing.entries.end(),
                                  [](const FileEntryDto& e) { return e.name == "many"; });

  // The whole folder, through the page's download cache.
  auto sessions = std::make_shared<DownloadSessions>(a.home / "tmp" / kDownloadSessionsFolderName);
  auto keepAwake = std::make_shared<KeepAwake>(nullptr);
  auto cache = a.sync([&] {
    return std::make_shared<DownloadCache>(a.loop.executor(), downloadSourceOf(opened->source),
                                           sessions, keepAwake, a.ui);
  });
  std::filesystem::create_directories(a.home / "tmp");
  std::size_t maxActive = 0;
  a.sync([&] {
    cache->addListener([&] { maxActive = std::max(maxActive, cache->activeCount()); });
    return 0;
  });
  a.onLoop(cache->downloadFolder(root, many));
  ASSERT_TRUE(
      eventually(a, [&] { return cache->activeCount() == 0 && cache->queuedCount() == 0; }));
  EXPECT_LE(maxActive, static_cast<std::size_t>(kDesktopDownloadConcurrency));
  int matching = 0;
  for (const auto& path :
       std::filesystem::recursive_directory_iterator(*cache->sessionDirectory())) {
    if (!path.is_regular_file()) continue;
    const auto name = path.path().filename().string();
    EXPECT_FALSE(name.ends_with(".part"));
    const auto index = name.substr(1, name.size() - 5);
    if (readFile(path.path()) == "file " + index) ++matching;
  }
  EXPECT_EQ(matching, kFolderFiles);
  a.onLoop(cache->disposeDownloads());

  EXPECT_EQ(keepAwake->count(), 0);
}

}  // namespace
}  // namespace qv
