// A large folder download between two complete app cores over loopback TLS: 5,000 small
// files and one 4 GiB file through a page's download cache and the real remote file
// source, with what the host saw of it.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <random>

#include "client/download_cache.hpp"
#include "client/tests/transfer_cores.hpp"
#include "client/tests/transfer_test_fakes.hpp"
#include "platform/async/spawn.hpp"

namespace qv {
namespace {

using testing::eventually;
using testing::TransferCores;

constexpr int kSmallFiles = 5000;
constexpr std::int64_t kHugeFileBytes = 4LL * 1024 * 1024 * 1024;
// The sparse huge file holds random bytes in these places and zeros elsewhere.
constexpr std::int64_t kDataBlockBytes = 1024 * 1024;
constexpr std::int64_t kDataBlockOffsets[] = {0, kHugeFileBytes / 2 + 12345,
                                              kHugeFileBytes - kDataBlockBytes};
// Far enough into the huge file that the cancel comes while bytes are flowing.
constexpr std::int64_t kCancelAfterBytes = 64 * 1024 * 1024;
constexpr int kInjectedRateLimits = 3;
constexpr const char* kRefusedFile = "big/many/f7.txt";
constexpr std::chrono::milliseconds kRetrySpacing{1000};
// Generous: the spacing is one retry delay plus a request under load.
constexpr std::chrono::milliseconds kRetrySpacingCeiling{10000};
constexpr int kAbandonedFiles = 500;

std::string smallContent(int index) {
  std::string bytes = "small file " + std::to_string(index) + "\n";
  bytes.append(static_cast<std::size_t>(index % 997), static_cast<char>('a' + index % 26));
  return bytes;
}

void makeSparseHugeFile(const std::filesystem::path& path) {
  std::mt19937_64 random(42);
  std::string block(static_cast<std::size_t>(kDataBlockBytes), '\0');
  std::fstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
  for (const auto offset : kDataBlockOffsets) {
    for (auto& byte : block) byte = static_cast<char>(random());
    out.seekp(offset);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  out.close();
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kHugeFileBytes));
}

TEST(DownloadFolderTwoCores, SmallFilesAndA4GiBFileWithBoundedConcurrencyRetriesAndCleanUp) {
  TransferCores cores({.fastLimits = true});
  auto& client = cores.client;
  // A listing shows at most 2000 entries: the small files are one level down.
  const auto folder = cores.share / "big";
  std::filesystem::create_directories(folder / "many");
  std::map<std::string, std::string> expected;  // relative path -> SHA-256
  for (int i = 0; i < kSmallFiles; ++i) {
    const auto name = "many/f" + std::to_string(i) + ".txt";
    const auto bytes = smallContent(i);
    testing::writeFile(folder / name, bytes);
    expected["big/" + name] = testing::sha256Of(bytes);
  }
  makeSparseHugeFile(folder / "huge.bin");
  expected["big/huge.bin"] = testing::sha256OfFile(folder / "huge.bin");

  // Sessions left by an earlier run, cleared at start-up while the page already downloads.
  const auto sessionsRoot = client.home / "tmp" / kDownloadSessionsFolderName;
  std::filesystem::create_directories(sessionsRoot / "abandoned");
  for (int i = 0; i < kAbandonedFiles; ++i) {
    testing::writeFile(sessionsRoot / "abandoned" / std::to_string(i), "left over");
  }
  testing::FakeClock cleanupClock;
  auto sessions = std::make_shared<DownloadSessions>(sessionsRoot, cleanupClock.delay());
  auto keepAwake = std::make_shared<KeepAwake>(nullptr);
  auto cache = client.sync([&] {
    spawnDetached(client.loop.executor(), "a test's coroutine",
                  sessions->abandonedSessionsCleanup());
    return std::make_shared<DownloadCache>(client.loop.executor(), cores.opened.source, sessions,
                                           keepAwake, client.ui);
  });
  const auto root = cores.root();
  const auto huge = cores.entryAt("big", "huge.bin");

  // A cancel in the middle of the huge file leaves no partial file behind.
  client.sync([&] { return cache->enqueueDownload(root, huge) != nullptr; });
  ASSERT_TRUE(eventually(client, [&] {
    auto item = cache->findDownload(huge);
    return item && item->bytesDone >= kCancelAfterBytes;
  }));
  EXPECT_FALSE(std::filesystem::exists(sessionsRoot / "abandoned"));
  client.sync([&] {
    cache->cancelDownload(huge);
    return 0;
  });
  ASSERT_TRUE(
      eventually(client, [&] { return !cache->findDownload(huge) && !cache->activeCount(); }));
  ASSERT_TRUE(client.sync([&] { return cache->sessionDirectory().has_value(); }));
  const auto sessionFolder = *client.sync([&] { return cache->sessionDirectory(); });
  EXPECT_TRUE(testing::filesBelow(sessionsRoot).empty());

  // The whole folder; one small file is refused for the rate limit a few times first.
  cores.onHost([&] {
    cores.probe->refuse[kRefusedFile] = kInjectedRateLimits;
    cores.probe->maxContentAtOnce = 0;
    return 0;
  });
  const auto started = std::chrono::steady_clock::now();
  const auto big = cores.entryAt("", "big");
  client.onLoop(cache->downloadFolder(root, big));
  ASSERT_TRUE(eventually(client, [&] {
    return cache->activeCount() == 0 && cache->queuedCount() == 0 &&
           !cache->findFolderDownloadGroup(big);
  }));
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[ figures  ] " << kSmallFiles << " small files and 4 GiB in " << seconds << " s\n";

  const auto probe = cores.onHost([&] { return *cores.probe; });
  EXPECT_EQ(probe.maxContentAtOnce, static_cast<std::size_t>(kDesktopDownloadConcurrency));
  const auto& arrivals = probe.contentArrivals.at(kRefusedFile);
  ASSERT_EQ(arrivals.size(), static_cast<std::size_t>(kInjectedRateLimits) + 1);
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    const auto spacing = arrivals[i] - arrivals[i - 1];
    EXPECT_GE(spacing, kRetrySpacing);
    EXPECT_LT(spacing, kRetrySpacingCeiling);
  }

  // Every file completed once, by its SHA-256, and nothing partial is left.
  EXPECT_EQ(client.sync([&] { return cache->itemCount(); }), expected.size());
  // Copies are kept under their file names, which are unique here.
  std::map<std::string, std::filesystem::path> localByName;
  for (const auto& file : testing::filesBelow(sessionFolder)) {
    const auto name = file.filename().string();
    EXPECT_FALSE(name.ends_with(".part")) << name;
    EXPECT_TRUE(localByName.emplace(name, file).second) << name;
  }
  ASSERT_EQ(localByName.size(), expected.size());
  for (const auto& [path, digest] : expected) {
    const auto name = std::filesystem::path(path).filename().string();
    ASSERT_TRUE(localByName.count(name)) << path;
    EXPECT_EQ(testing::sha256OfFile(localByName[name]), digest) << path;
  }
  std::filesystem::remove(folder / "huge.bin");
  std::filesystem::remove(localByName["huge.bin"]);

  // The page closes: its folder goes 600 s later, on the session clock.
  client.onLoop(cache->disposeDownloads());
  EXPECT_EQ(keepAwake->count(), 0);
  EXPECT_TRUE(std::filesystem::exists(sessionFolder));
  const auto requested = client.sync([&] { return cleanupClock.requested; });
  EXPECT_EQ(requested, std::vector<std::chrono::milliseconds>{kDownloadSessionCleanupDelay});
  client.sync([&] {
    cleanupClock.fire();
    return 0;
  });
  EXPECT_TRUE(eventually(client, [&] { return !std::filesystem::exists(sessionFolder); }));
}

// A Linux host serves names with a ":" or a "\"; the copies get names every desktop file
// system accepts, with the same bytes.
TEST(DownloadFolderTwoCores, NamesWithAColonOrABackslashArriveUnderSafeLocalNames) {
  TransferCores cores;
  auto& client = cores.client;
  const auto folder = cores.share / "notes";
  std::filesystem::create_directories(folder);
  const std::map<std::string, std::string> localNames = {{"10:30 meeting.txt", "10_30 meeting.txt"},
                                                         {"back\\slash.txt", "back_slash.txt"}};
  std::map<std::string, std::string> expected;  // local name -> SHA-256
  for (const auto& [name, local] : localNames) {
    const std::string bytes = "the bytes of " + name + std::string(100000, 'x');
    testing::writeFile(folder / name, bytes);
    expected[local] = testing::sha256Of(bytes);
  }
  const auto sessionsRoot = client.home / "tmp" / kDownloadSessionsFolderName;
  std::filesystem::create_directories(sessionsRoot);
  auto sessions = std::make_shared<DownloadSessions>(sessionsRoot);
  auto cache = client.sync([&] {
    return std::make_shared<DownloadCache>(client.loop.executor(), cores.opened.source, sessions,
                                           std::make_shared<KeepAwake>(nullptr), client.ui);
  });
  const auto notes = cores.entryAt("", "notes");
  client.onLoop(cache->downloadFolder(cores.root(), notes));
  ASSERT_TRUE(eventually(client, [&] {
    return cache->activeCount() == 0 && cache->queuedCount() == 0 &&
           !cache->findFolderDownloadGroup(notes);
  }));
  EXPECT_EQ(client.sync([&] { return cache->itemCount(); }), expected.size());
  for (const auto& [name, local] : localNames) {
    const auto entry = cores.entryAt("notes", name);
    const auto item = client.sync([&] { return cache->findDownload(entry); });
    ASSERT_TRUE(item) << name;
    EXPECT_EQ(item->status, DownloadStatus::completed) << name << " " << item->error.value_or("");
    ASSERT_TRUE(item->localPath) << name;
    EXPECT_EQ(std::filesystem::path(*item->localPath).filename().string(), local);
    EXPECT_EQ(testing::sha256OfFile(*item->localPath), expected[local]) << name;
  }
  client.onLoop(cache->disposeDownloads());
}

}  // namespace
}  // namespace qv
