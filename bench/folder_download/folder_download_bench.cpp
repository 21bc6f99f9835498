// Downloads every file of a folder from a real host core with this client (a browser
// page's download cache, downloadFolder over the remote file source, the tree stream, four
// downloads at once, each written to its session folder) and prints the files per second
// of each round, for run.sh to set beside curl and nginx.
// Usage: folder_download_bench <folder> <rounds> <sessions folder>
// The host's content limit (600 requests a minute) is lifted: it would cap any client at
// 10 files per second and the figure would show the limit, not the download path.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>

#include "client/download_cache.hpp"
#include "client/tests/transfer_cores.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"

namespace {

namespace asio = boost::asio;

// The session folders stay until the run ends (run.sh removes them): deleting a round's
// 2,000 files at once would run on the pool during the next round and be timed with it.
asio::awaitable<void> pastTheRun(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: folder_download_bench <folder> <rounds> <sessions folder>\n";
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::canonical(argv[1]);
  const int rounds = std::stoi(argv[2]);
  qv::log::setRootLevel(qv::log::Level::warning);

  qv::testing::TransferCoresOptions options;
  options.fastLimits = true;
  options.sharedFolder = folder.parent_path();
  qv::testing::TransferCores cores(options);
  auto& client = cores.client;

  const auto root = cores.root();
  const auto entry = cores.entryAt("", folder.filename().string());
  auto sessions = std::make_shared<qv::DownloadSessions>(
      std::filesystem::path(argv[3]) / qv::kDownloadSessionsFolderName, pastTheRun);
  auto keepAwake = std::make_shared<qv::KeepAwake>(nullptr);
  std::size_t expected = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.is_regular_file()) ++expected;
  }

  for (int round = 0; round < rounds; ++round) {
    std::promise<void> done;
    std::size_t completed = 0;
    std::shared_ptr<qv::DownloadCache> cache;
    const auto start = std::chrono::steady_clock::now();
    client.sync([&] {
      cache = std::make_shared<qv::DownloadCache>(client.loop.executor(), cores.opened.source,
                                                  sessions, keepAwake, client.ui);
      // Done when the listing has ended and the last file is in.
      cache->addListener([&, listed = false]() mutable {
        listed = listed || cache->findFolderDownloadGroup(entry) == nullptr;
        if (listed && cache->activeCount() == 0 && cache->queuedCount() == 0 && !completed) {
          completed = cache->itemCount();
          done.set_value();
        }
      });
      qv::spawnDetached(client.loop.executor(), "a benchmark's run",
                        cache->downloadFolder(root, entry));
      return 0;
    });
    done.get_future().wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (completed != expected) {
      std::cerr << "round " << round + 1 << ": " << completed << " of " << expected << " files\n";
      return 1;
    }
    std::size_t onDisk = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(
             *client.sync([&] { return cache->sessionDirectory(); }))) {
      if (item.is_regular_file()) ++onDisk;
    }
    if (onDisk != expected) {
      std::cerr << "round " << round + 1 << ": " << onDisk << " of " << expected
                << " files written\n";
      return 1;
    }
    client.onLoop(cache->disposeDownloads());
    std::cout << static_cast<double>(expected) / seconds << std::endl;
  }
  return 0;
}
