// Failed transfers between two complete app cores leave a trace: one line on the transfer
// logger with the path inside the share and the cause, and never a pairing id or a token.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <stdexcept>

#include "client/download_cache.hpp"
#include "client/tests/transfer_cores.hpp"
#include "client/upload_queue.hpp"
#include "host/trusted_devices.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/testing/log_capture.hpp"

namespace qv {
namespace {

using testing::eventually;
using testing::TransferCores;

constexpr std::int64_t kBrokenUploadBytes = 64 * 1024;
constexpr std::size_t kFirstPieceBytes = 1024;

// Gives one piece, then fails as a local disk would.
UploadSourcePtr sourceThatBreaks(const std::string& name) {
  return std::make_shared<UploadSource>(
      name, kBrokenUploadBytes, std::nullopt, std::nullopt, std::nullopt, [] {
        auto sent = std::make_shared<bool>(false);
        return ByteReader([sent](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
          if (*sent) throw std::runtime_error("local disk read failed");
          *sent = true;
          const auto n = std::min(into.size(), kFirstPieceBytes);
          std::fill_n(into.begin(), n, 'x');
          co_return n;
        });
      });
}

std::vector<log::Record> failuresOf(const log::LogCapture& capture, std::string_view message) {
  std::vector<log::Record> found;
  for (const auto& record : capture.of("Transfers")) {
    if (record.message == message) found.push_back(record);
  }
  return found;
}

TEST(TransferFailuresTwoCores, EachFailureLeavesOneLineWithItsCauseAndNoSecret) {
  log::LogCapture capture(log::Level::all);
  TransferCores cores;
  auto& client = cores.client;

  // A download of a file that is gone from the host by the time it is fetched.
  testing::writeFile(cores.share / "gone.txt", "soon gone");
  const auto gone = cores.entryAt("", "gone.txt");
  std::filesystem::remove(cores.share / "gone.txt");
  std::filesystem::create_directories(client.home / "tmp");
  auto sessions =
      std::make_shared<DownloadSessions>(client.home / "tmp" / kDownloadSessionsFolderName);
  auto cache = client.sync([&] {
    return std::make_shared<DownloadCache>(client.loop.executor(), cores.opened.source, sessions,
                                           std::make_shared<KeepAwake>(nullptr), client.ui);
  });
  const auto item = client.sync([&] { return cache->enqueueDownload(cores.root(), gone); });
  ASSERT_TRUE(item);
  ASSERT_TRUE(eventually(client, [&] { return item->status == DownloadStatus::failed; }));
  const auto downloads = failuresOf(capture, "Download failed: gone.txt");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_FALSE(downloads[0].error.empty());
  EXPECT_EQ(client.sync([&] { return item->error; }), downloads[0].error);
  client.onLoop(cache->disposeDownloads());

  // An upload whose local file breaks off after its first piece.
  std::filesystem::create_directories(cores.share / "up");
  auto queue = client.sync([&] {
    return std::make_shared<UploadQueue>(
        client.loop.executor(), uploadDestinationOf(cores.opened.source), cores.root(), "up", true,
        std::vector<UploadSourcePtr>{sourceThatBreaks("b.bin")}, client.ui,
        std::make_shared<KeepAwake>(nullptr));
  });
  client.sync([&] {
    spawnDetached(client.loop.executor(), "upload in the test", queue->start());
    return 0;
  });
  ASSERT_TRUE(eventually(client, [&] {
    const auto& items = queue->state().items;
    return !items.empty() && items[0]->status == UploadItemStatus::failed;
  }));
  const auto uploads = failuresOf(capture, "Upload failed: up/b.bin");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_NE(uploads[0].error.find("local disk read failed"), std::string::npos) << uploads[0].error;
  const auto token = client.sync([&] { return queue->state().items[0]->token; });
  ASSERT_TRUE(token);

  // What either side logged holds no pairing id and no token.
  const auto pairIdIn = [](testing::AppCore& core, const std::string& peerFingerprint) {
    return core.sync([&] {
      return core.container.read(trustedDevicesProvider).findByFingerprint(peerFingerprint);
    });
  };
  const auto onClient = pairIdIn(client, cores.host.fingerprint());
  const auto onHost = pairIdIn(cores.host, client.fingerprint());
  ASSERT_TRUE(onClient && onClient->pairId && onHost && onHost->pairId);
  const std::string text = capture.text();
  for (const auto& secret : {*onClient->pairId, *onHost->pairId, *token}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace qv
