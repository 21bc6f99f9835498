// Uploads every file of a folder to a real host core with this client's upload queue (one
// drop, the remote file source, up to four workers, over loopback TLS) and prints the files
// per second of each round, for run.sh to set beside curl and nginx.
// Usage: small_files_bench <folder> <rounds> <share folder>
// Each round sends into a new folder of the share, so no name conflicts with an earlier one.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "client/tests/transfer_cores.hpp"
#include "client/upload_queue.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::chrono::minutes kRoundLimit{10};
constexpr std::chrono::milliseconds kArrivalPoll{2};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: small_files_bench <folder> <rounds> <share folder>\n";
    return 2;
  }
  const fs::path folder = fs::canonical(argv[1]);
  const int rounds = std::stoi(argv[2]);
  qv::log::setRootLevel(qv::log::Level::warning);
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());

  qv::testing::TransferCoresOptions options;
  options.sharedFolder = fs::path(argv[3]);
  qv::testing::TransferCores cores(options);
  auto& client = cores.client;
  auto keepAwake = std::make_shared<qv::KeepAwake>(nullptr);

  for (int round = 0; round < rounds; ++round) {
    const std::string target = "round-" + std::to_string(round);
    fs::create_directories(cores.share / target);
    std::vector<qv::UploadSourcePtr> sources;
    for (const auto& file : files) sources.push_back(qv::makeDroppedUploadSource(file));
    const int want =
        cores.onHost([&] { return cores.probe->receivedFiles; }) + static_cast<int>(files.size());
    std::shared_ptr<qv::UploadQueue> queue;
    const auto start = std::chrono::steady_clock::now();
    client.sync([&] {
      queue = std::make_shared<qv::UploadQueue>(
          client.loop.executor(), qv::uploadDestinationOf(cores.opened.source), cores.root(),
          target, false, std::move(sources), client.ui, keepAwake);
      qv::spawnDetached(client.loop.executor(), "a benchmark's run", queue->start());
      return 0;
    });
    const auto deadline = start + kRoundLimit;
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      done = cores.onHost([&] { return cores.probe->receivedFiles; }) >= want &&
             client.sync([&] { return !queue->state().hasActiveUploads(); });
      if (!done) std::this_thread::sleep_for(kArrivalPoll);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t uploaded = 0;
    client.sync([&] {
      for (const auto& item : queue->state().items) {
        if (item->status == qv::UploadItemStatus::uploaded) ++uploaded;
      }
      queue->endPanel();
      queue.reset();
      return 0;
    });
    if (!done || uploaded != files.size()) {
      std::cerr << "round " << round + 1 << ": " << uploaded << " of " << files.size()
                << " files uploaded\n";
      return 1;
    }
    std::cout << static_cast<double>(files.size()) / seconds << std::endl;
  }
  return 0;
}
