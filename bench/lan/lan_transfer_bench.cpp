// The two ends of the LAN-like benchmark (run.sh beside this file), each in its own network
// namespace: a host core that shares a folder, and a client core that pairs with it over the
// link and uploads a folder of small files with its upload queue, or downloads a shared
// folder with a page's download cache (four at once, as the programs do). Prints the files
// per second of each round.
// Usage: lan_transfer_bench host <share folder> <port> <fingerprint file>
//          (serves until SIGTERM; writes its certificate's fingerprint once it listens)
//        lan_transfer_bench upload <host address> <port> <fingerprint> <folder> <rounds>
//        lan_transfer_bench download <host address> <port> <fingerprint> <shared folder name>
//          <rounds> <sessions folder>

#include <signal.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "client/download_cache.hpp"
#include "client/file_source.hpp"
#include "client/tests/support/app_core.hpp"
#include "client/upload_queue.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// Bounds one upload round. When it runs out, the round is judged by the files uploaded so far.
constexpr std::chrono::minutes kRoundLimit{10};
constexpr std::chrono::milliseconds kPoll{2};
// Each run of the client is a new device that pairs once.
constexpr int kApprovals = 64;

// Runs until a stop signal arrives, then returns normally so that the host core is destroyed in
// order.
int serveHost(const fs::path& share, int port, const fs::path& fingerprintFile) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Has to come before the host core is made: threads inherit the mask of the thread that starts
  // them. A thread without it could take the signal and end the process before sigwait sees it.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  qv::testing::AppCore host("LAN host");
  fs::create_directories(share);
  host.shareFolder(share);
  for (int i = 0; i < kApprovals; ++i) host.ui->queueApproval(qv::FakeUiPort::AcceptAsShown{});
  host.startServer(port);
  // The temporary stream is closed at the end of this statement, so the line is in the file before
  // the wait begins.
  std::ofstream(fingerprintFile) << host.fingerprint() << "\n";
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}

// The client paired with the host at `address`, and the host's first root.
struct Client {
  // Declared before opened and so destroyed after it: the source is released while the core still
  // exists.
  qv::testing::AppCore core{"LAN client"};
  qv::OpenedFileSource opened;

  Client(const std::string& address, int port, const std::string& fingerprint) {
    core.startServer();
    qv::Device host;
    host.ip = address;
    host.port = port;
    host.fingerprint = fingerprint;
    host.alias = "LAN host";
    host.deviceModel = "Windows";
    host.deviceType = qv::DeviceType::windows;
    // Queued before the source is opened, so that the answer is ready when pairing asks for it.
    core.ui->queuePairConfirm(true);
    auto source = core.onLoop(qv::openPeerSource(core.container, host));
    // No source means that pairing failed. A constructor has no result to return, so it throws,
    // and main turns that into a message and exit code 1.
    if (!source) throw std::runtime_error("the cores did not pair");
    opened = std::move(*source);
  }
  // at() throws when the host shares no root, where [] would be undefined.
  qv::FileRootDto root() const { return opened.roots.at(0); }
};

// Directory order is unspecified, so the list is sorted to give each round the same sequence.
// Files in subfolders are not included.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Returns the process's exit code: 1 at the first round with a missing file, otherwise 0.
int upload(Client& client, const fs::path& folder, int rounds) {
  auto& core = client.core;
  const auto files = filesIn(folder);
  auto keepAwake = std::make_shared<qv::KeepAwake>(nullptr);
  for (int round = 0; round < rounds; ++round) {
    // The round number alone would repeat when the program is run again against the same share;
    // the clock's value keeps the names apart.
    const std::string target =
        "lan-round-" + std::to_string(round) + "-" +
        std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    // Done before the clock starts, so making the folder is not part of the figure.
    core.onLoop(client.opened.source->makeFolder(client.root(), "", target));
    // Built anew for each round, because the queue takes the list by move.
    std::vector<qv::UploadSourcePtr> sources;
    for (const auto& file : files) sources.push_back(qv::makeDroppedUploadSource(file));
    std::shared_ptr<qv::UploadQueue> queue;
    const auto start = std::chrono::steady_clock::now();
    // The queue belongs to the core's loop, so this thread creates, reads and releases it only
    // through sync().
    core.sync([&] {
      queue = std::make_shared<qv::UploadQueue>(
          core.loop.executor(), qv::uploadDestinationOf(client.opened.source), client.root(),
          target, false, std::move(sources), core.ui, keepAwake);
      qv::spawnDetached(core.loop.executor(), "a benchmark's run", queue->start());
      return 0;
    });
    bool done = false;
    // Polling sees the end up to about one kPoll late, 2 ms, which is small beside a round of many
    // files.
    while (!done && std::chrono::steady_clock::now() < start + kRoundLimit) {
      done = core.sync([&] { return !queue->state().hasActiveUploads(); });
      if (!done) std::this_thread::sleep_for(kPoll);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // No active uploads does not mean that all succeeded, so the files marked uploaded are
    // counted.
    std::size_t uploaded = 0;
    core.sync([&] {
      for (const auto& item : queue->state().items) {
        if (item->status == qv::UploadItemStatus::uploaded) ++uploaded;
      }
      queue->endPanel();
      // Gives up this function's reference on the loop and not on the main thread.
      queue.reset();
      return 0;
    });
    if (uploaded != files.size()) {
      std::cerr << "round " << round + 1 << ": " << uploaded << " of " << files.size()
                << " files uploaded\n";
      return 1;
    }
    std::cout << static_cast<double>(files.size()) / seconds << std::endl;
  }
  return 0;
}

// The wait handed to DownloadSessions. as_tuple returns the timer's error as a value, so a
// cancelled wait ends quietly instead of throwing.
asio::awaitable<void> pastTheRun(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

int download(Client& client, const std::string& name, int rounds, const fs::path& sessionsFolder) {
  auto& core = client.core;
  const auto root = client.root();
  std::optional<qv::FileEntryDto> entry;
  for (const auto& item :
       core.onLoop(client.opened.source->listFolder(root.id, "", nullptr)).entries) {
    // Copied, because the listing is gone once the loop ends.
    if (item.name == name) entry = item;
  }
  if (!entry) {
    std::cerr << "the host shares no folder " << name << "\n";
    return 1;
  }
  // Counts every entry of the listing, while the rounds count files, so the folder is expected to
  // hold plain files only.
  const auto expected =
      core.onLoop(client.opened.source->listFolder(root.id, name, nullptr)).entries.size();
  auto sessions = std::make_shared<qv::DownloadSessions>(
      sessionsFolder / qv::kDownloadSessionsFolderName, pastTheRun);
  auto keepAwake = std::make_shared<qv::KeepAwake>(nullptr);
  for (int round = 0; round < rounds; ++round) {
    // New in each round, as a promise can be fulfilled only once.
    std::promise<void> done;
    std::size_t completed = 0;
    std::shared_ptr<qv::DownloadCache> cache;
    const auto start = std::chrono::steady_clock::now();
    core.sync([&] {
      cache = std::make_shared<qv::DownloadCache>(core.loop.executor(), client.opened.source,
                                                  sessions, keepAwake, core.ui);
      // Added before the download starts, so early changes are not missed. listed is the
      // listener's own state: once the folder's group is gone it stays true. The download is done
      // when, besides that, nothing is active or queued.
      cache->addListener([&, listed = false]() mutable {
        listed = listed || cache->findFolderDownloadGroup(*entry) == nullptr;
        // completed is non-zero after the first time, which keeps a later notification from
        // calling set_value again; a second call would throw.
        if (listed && cache->activeCount() == 0 && cache->queuedCount() == 0 && !completed) {
          completed = cache->itemCount();
          done.set_value();
        }
      });
      qv::spawnDetached(core.loop.executor(), "a benchmark's run",
                        cache->downloadFolder(root, *entry));
      return 0;
    });
    // completed is written on the loop before set_value, so it can be read here without a lock
    // once the wait returns.
    done.get_future().wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Counted before disposeDownloads() gives the session up, and after the time is taken, so
    // walking the folder is not timed.
    std::size_t onDisk = 0;
    for (const auto& item :
         fs::recursive_directory_iterator(*core.sync([&] { return cache->sessionDirectory(); }))) {
      if (item.is_regular_file()) ++onDisk;
    }
    core.onLoop(cache->disposeDownloads());
    // The cache's own count and the files found on disk both have to match, so a download that was
    // listed but not written fails the round.
    if (completed != expected || onDisk != expected) {
      std::cerr << "round " << round + 1 << ": " << completed << " listed, " << onDisk
                << " written of " << expected << " files\n";
      return 1;
    }
    std::cout << static_cast<double>(expected) / seconds << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program name, so "host" and its three values make a size of 4.
  const std::vector<std::string> args(argv + 1, argv + argc);
  qv::log::setRootLevel(qv::log::Level::warning);
  // Bad numbers, a folder that doesn't exist and a failed pairing all arrive here as exceptions
  // and give 1. Arguments that fit none of the three forms fall through to the usage text and give
  // 2.
  try {
    if (args.size() == 4 && args[0] == "host") {
      return serveHost(args[1], std::stoi(args[2]), args[3]);
    }
    if (args.size() == 6 && args[0] == "upload") {
      Client client(args[1], std::stoi(args[2]), args[3]);
      return upload(client, fs::canonical(args[4]), std::stoi(args[5]));
    }
    if (args.size() == 7 && args[0] == "download") {
      Client client(args[1], std::stoi(args[2]), args[3]);
      return download(client, args[4], std::stoi(args[5]), args[6]);
    }
  } catch (const std::exception& error) {
    std::cerr << "lan_transfer_bench: " << error.what() << "\n";
    return 1;
  }
  std::cerr << "usage: lan_transfer_bench host <share> <port> <fingerprint file> | upload <address>"
               " <port> <fingerprint> <folder> <rounds> | download <address> <port> <fingerprint>"
               " <folder name> <rounds> <sessions folder>\n";
  return 2;
}
