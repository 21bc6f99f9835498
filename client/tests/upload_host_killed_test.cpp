// The host is killed (SIGKILL) in the middle of a batch of 1,000 small files sent four at
// once. Every file the host answered with its stored entry is whole under that name, and
// once a host runs again on the same folder its listing shows whole files only: the
// temporary files of the transfers that were cut off are never listed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <filesystem>
#include <map>

#include "client/tests/transfer_cores.hpp"
#include "client/upload_queue.hpp"
#include "host/shared_root_file_system.hpp"
#include "platform/async/spawn.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::readFile;

constexpr int kFiles = 1000;
// Killed once this many files are stored, so that many are still on their way.
constexpr int kStoredBeforeKill = 300;

std::string contentOf(int i) {
  std::string bytes = "file " + std::to_string(i) + "\n";
  bytes.resize(1024 + static_cast<std::size_t>(i * 37 % 3073), static_cast<char>('a' + i % 26));
  return bytes;
}

std::string nameOf(int i) {
  std::string digits = std::to_string(i);
  return "s" + std::string(4 - digits.size(), '0') + digits + ".bin";
}

// Runs a host core in a child process until it is killed; it shares `share` and reports its
// port and certificate fingerprint through `report`.
[[noreturn]] void runHost(const fs::path& share, int report) {
  testing::AppCore host("Killed host");
  host.shareFolder(share);
  host.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  host.startServer();
  const std::string line = std::to_string(host.port) + " " + host.fingerprint() + "\n";
  if (::write(report, line.data(), line.size()) < 0) ::_exit(2);
  for (;;) ::pause();
}

TEST(UploadHostKilledTest, FilesAnsweredAreWholeAndNothingPartialIsListedAfterARestart) {
  const fs::path base =
      fs::temp_directory_path() / ("qv_host_killed_" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path share = base / "share";
  const fs::path sources = base / "sources";
  fs::create_directories(share / "batch");
  fs::create_directories(sources);
  for (int i = 0; i < kFiles; ++i) testing::writeFile(sources / nameOf(i), contentOf(i));

  // Forked before this process starts any thread of its own.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    runHost(share, pipeEnds[1]);
  }
  ::close(pipeEnds[1]);
  struct Reap {
    pid_t pid;
    ~Reap() {
      // Never -1 or 0: kill() would reach every process this one may signal.
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{child};
  std::string reported;
  char piece[128];
  while (reported.find('\n') == std::string::npos) {
    const auto n = ::read(pipeEnds[0], piece, sizeof piece);
    ASSERT_GT(n, 0) << "the host did not start";
    reported.append(piece, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  Device device;
  device.ip = "127.0.0.1";
  device.port = std::stoi(reported.substr(0, reported.find(' ')));
  device.fingerprint = reported.substr(reported.find(' ') + 1);
  device.fingerprint.pop_back();
  device.alias = "Killed host";
  device.deviceModel = "Windows";
  device.deviceType = DeviceType::windows;

  testing::AppCore client("Uploader");
  client.startServer();
  client.ui->queuePairConfirm(true);
  auto opened = client.onLoop(openPeerSource(client.container, device));
  ASSERT_TRUE(opened);
  std::vector<UploadSourcePtr> files;
  for (int i = 0; i < kFiles; ++i) files.push_back(makeDroppedUploadSource(sources / nameOf(i)));
  auto keepAwake = std::make_shared<KeepAwake>(nullptr);
  auto queue = client.sync([&] {
    auto made = std::make_shared<UploadQueue>(
        client.loop.executor(), uploadDestinationOf(opened->source), opened->roots.at(0), "batch",
        false, std::move(files), client.ui, keepAwake);
    spawnDetached(client.loop.executor(), "a test's coroutine", made->start());
    return made;
  });
  const auto stored = [&] {
    int count = 0;
    for (const auto& item : queue->state().items) {
      if (item->status == UploadItemStatus::uploaded) ++count;
    }
    return count;
  };
  ASSERT_TRUE(eventually(client, [&] { return stored() >= kStoredBeforeKill; }));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  reap.pid = 0;
  ASSERT_TRUE(eventually(client, [&] { return !queue->state().hasActiveUploads(); }));

  // Every file answered is whole under the name the host gave it.
  const auto answered = client.sync([&] {
    std::map<std::string, std::string> results;  // stored path -> source name
    for (const auto& item : queue->state().items) {
      if (item->status == UploadItemStatus::uploaded) {
        results[item->result->relativePath] = item->source->name();
      }
    }
    queue->endPanel();
    return results;
  });
  EXPECT_GE(answered.size(), static_cast<std::size_t>(kStoredBeforeKill));
  EXPECT_LT(answered.size(), static_cast<std::size_t>(kFiles));
  for (const auto& [path, name] : answered) {
    EXPECT_EQ(readFile(share / path), readFile(sources / name)) << path;
  }

  // A host that runs again on the folder lists whole files only, each one a source's bytes.
  testing::AppCore restarted("Restarted host");
  const auto rootId = restarted.shareFolder(share);
  const auto listing = restarted.onLoop([&]() -> asio::awaitable<FileListDto> {
    const SharedRootFileSystem files = fileSystemFromSettings(restarted.container);
    co_return co_await files.listDirectory(rootId, "batch");
  }());
  EXPECT_GE(listing.entries.size(), answered.size());
  for (const auto& entry : listing.entries) {
    EXPECT_FALSE(entry.name.starts_with(kUploadTempPrefix)) << entry.name;
    ASSERT_TRUE(fs::exists(sources / entry.name)) << entry.name;
    EXPECT_EQ(readFile(share / entry.relativePath), readFile(sources / entry.name)) << entry.name;
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace qv
