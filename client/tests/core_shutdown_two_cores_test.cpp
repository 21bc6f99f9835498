// Two complete app cores over loopback TLS, one of them ended while downloads, uploads,
// listings and history writes run between them, many times over: the ended core's loop work
// must end (run or be dropped) before its registry does, and the other core must carry on
// to its own end. Under the address sanitizer a use after the end is a crash.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/file_source.hpp"
#include "client/tests/support/app_core.hpp"
#include "client/upload_queue.hpp"
#include "client/upload_source.hpp"
#include "platform/async/spawn.hpp"
#include "platform/keep_awake/keep_awake.hpp"

namespace qv {
namespace {

using testing::AppCore;

constexpr int kRounds = 8;  // per core ended first
constexpr int kSharedFiles = 4;
constexpr std::size_t kSharedFileBytes = 8 << 20;
constexpr int kListedFiles = 300;
constexpr int kUploadFiles = 6;
constexpr std::size_t kUploadFileBytes = 1 << 20;
constexpr std::size_t kReadBytes = 64 * 1024;
// How long the work runs before the first core ends, at most; each round picks its own.
constexpr int kMaxRunMs = 120;
constexpr std::chrono::milliseconds kSecondEndAfter{20};

// The work of one kind running at one moment; read from the test thread.
struct Flights {
  std::atomic<int> downloads{0};
  std::atomic<int> listings{0};
};

// Counts one piece of work as running for its lifetime (also when its frame is dropped).
struct InFlight {
  explicit InFlight(std::atomic<int>& count) : count(count) { ++count; }
  ~InFlight() { --count; }
  std::atomic<int>& count;
};

asio::awaitable<void> keepDownloading(std::shared_ptr<FileSource> source, FileRootDto root,
                                      std::vector<FileEntryDto> files,
                                      std::shared_ptr<Flights> flights) {
  std::vector<unsigned char> chunk(kReadBytes);
  for (;;) {
    for (const auto& file : files) {
      {
        const InFlight running(flights->downloads);
        auto content = co_await source->openContent(root, file, nullptr);
        while (co_await content.stream(chunk) > 0) {
        }
      }
      // Written to this core's history, and the host writes its own after the whole file.
      co_await source->recordDownload(root, file);
    }
  }
}

asio::awaitable<void> keepListing(std::shared_ptr<FileSource> source, std::string rootId,
                                  std::shared_ptr<Flights> flights) {
  for (;;) {
    const InFlight running(flights->listings);
    auto listing = co_await source->listFolder(rootId, "many", nullptr);
    if (listing.entries.empty()) co_return;
  }
}

asio::awaitable<std::size_t> readMemory(std::shared_ptr<const std::string> data,
                                        std::shared_ptr<std::size_t> offset,
                                        std::span<unsigned char> into) {
  const auto n = std::min(into.size(), data->size() - *offset);
  std::copy_n(data->data() + *offset, n, into.data());
  *offset += n;
  co_return n;
}

UploadSourcePtr memorySource(const std::string& name) {
  auto data = std::make_shared<const std::string>(std::string(kUploadFileBytes, 'u'));
  const auto size = static_cast<std::int64_t>(data->size());
  return std::make_shared<UploadSource>(
      name, size, std::nullopt, std::nullopt, std::nullopt, [data] {
        auto offset = std::make_shared<std::size_t>(0);
        return ByteReader([data, offset](auto into) { return readMemory(data, offset, into); });
      });
}

// A host sharing a folder and a client paired with it, each able to end on its own.
struct Pair {
  Pair() {
    share = host->home / "share";
    std::filesystem::create_directories(share / "many");
    for (int i = 0; i < kSharedFiles; ++i) {
      const auto file = share / ("big" + std::to_string(i));
      std::ofstream(file, std::ios::binary).put('b');
      std::filesystem::resize_file(file, kSharedFileBytes);
    }
    for (int i = 0; i < kListedFiles; ++i) {
      std::ofstream(share / "many" / ("f" + std::to_string(i))) << i;
    }
    std::filesystem::create_directories(share / "up");
    rootId = host->shareFolder(share);
    client->startServer();
    host->startServer();
    client->ui->queuePairConfirm(true);
    host->ui->queueApproval(FakeUiPort::AcceptAsShown{});
    auto source = client->onLoop(openPeerSource(client->container, host->asDevice()));
    if (!source) throw std::runtime_error("the cores did not pair");
    opened = std::move(*source);
    auto listing = client->onLoop(opened.source->listFolder(rootId, "", nullptr));
    for (const auto& entry : listing.entries) {
      if (entry.name.starts_with("big")) files.push_back(entry);
    }
  }

  void startWork() {
    client->sync([this] {
      const auto executor = client->loop.executor();
      const FileRootDto root = opened.roots.at(0);
      spawnDetached(executor, "download", keepDownloading(opened.source, root, files, flights));
      spawnDetached(executor, "list", keepListing(opened.source, rootId, flights));
      std::vector<UploadSourcePtr> uploads;
      for (int i = 0; i < kUploadFiles; ++i)
        uploads.push_back(memorySource("u" + std::to_string(i)));
      queue = std::make_shared<UploadQueue>(executor, uploadDestinationOf(opened.source), root,
                                            "up", true, std::move(uploads), client->ui,
                                            std::make_shared<KeepAwake>(nullptr));
      spawnDetached(executor, "upload", queue->start());
      return 0;
    });
  }

  bool uploading() {
    if (!client) return false;
    return client->sync([this] { return queue->state().hasActiveUploads(); });
  }

  void endClient() {
    // What the test holds of the client's objects goes on the client's loop first.
    client->sync([this] {
      opened = {};
      queue.reset();
      return 0;
    });
    client.reset();
  }
  void endHost() { host.reset(); }

  std::unique_ptr<AppCore> client = std::make_unique<AppCore>("client");
  std::unique_ptr<AppCore> host = std::make_unique<AppCore>("host");
  std::filesystem::path share;
  std::string rootId;
  OpenedFileSource opened;
  std::vector<FileEntryDto> files;
  std::shared_ptr<UploadQueue> queue;
  std::shared_ptr<Flights> flights = std::make_shared<Flights>();
};

TEST(CoreShutdownTwoCores, ACoreEndsSafelyWithTransfersInFlight) {
  // The blocking pool both cores use belongs to the first loop made: made here, it outlives
  // them, so that the core ended first does not take the other's pool with it.
  AppLoop poolOwner;
  std::mt19937 random(7);
  struct Seen {
    int downloads = 0, listings = 0, uploads = 0;
  };
  for (const bool hostFirst : {true, false}) {
    SCOPED_TRACE(hostFirst ? "the host ends first" : "the client ends first");
    Seen seen;
    for (int round = 0; round < kRounds; ++round) {
      Pair pair;
      pair.startWork();
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::uniform_int_distribution<int>(0, kMaxRunMs)(random)));
      seen.downloads += pair.flights->downloads > 0;
      seen.listings += pair.flights->listings > 0;
      seen.uploads += pair.uploading();
      if (hostFirst) {
        pair.endHost();
        std::this_thread::sleep_for(kSecondEndAfter);
        pair.endClient();
      } else {
        pair.endClient();
        std::this_thread::sleep_for(kSecondEndAfter);
        pair.endHost();
      }
    }
    // The ends met each kind of work while it ran, not only idle cores.
    EXPECT_GT(seen.downloads, 0);
    EXPECT_GT(seen.listings, 0);
    EXPECT_GT(seen.uploads, 0);
  }
}

}  // namespace
}  // namespace qv
