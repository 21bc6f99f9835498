// Kills a process that keeps replacing files through upload targets at random moments; every
// target must then hold one whole version, and leftovers must be reserved names only.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <fstream>
#include <random>

#include "host/upload_target.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 200;
constexpr int kTargets = 4;
// The wait before a kill is drawn from 0 to 40 ms, so a child can die before its first replacement
// or in the middle of a later one.
constexpr int kMaxKillDelayMicros = 40'000;

class NothingHidden : public HiddenFileQuery {
 public:
  asio::awaitable<bool> isHidden(std::string) override { co_return false; }
  asio::awaitable<std::set<std::string>> hiddenNames(std::string) override { co_return std::set<std::string>{}; }
};

// Version n of a file: "n\n" and then n * 4099 bytes of the letter of n.
std::string version(int n) {
  // The leading number lets a reader rebuild the whole content. For n = 100 the body is 3 * 4099 +
  // 1 = 12298 letters 'w', as 100 % 97 is 3 and 100 % 26 is 22. The + 1 keeps the body from being
  // empty when n % 97 is 0.
  return std::to_string(n) + "\n" +
         std::string(static_cast<std::size_t>(n % 97) * 4099 + 1, static_cast<char>('a' + n % 26));
}

// The content names its own version, which is built again and compared in full, so a shortened or
// mixed file does not match. An empty file already fails for want of a newline.
bool isWholeVersion(const std::string& content) {
  const auto newline = content.find('\n');
  if (newline == std::string::npos) return false;
  const int n = std::stoi(content.substr(0, newline));
  return content == version(n);
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

asio::awaitable<void> replaceForever(SharedRootFileSystem& fs, int start) {
  for (int n = start;; ++n) {
    // Takes the targets in turn: version 4 goes to file0, version 5 to file1.
    const std::string name = "file" + std::to_string(n % kTargets) + ".txt";
    const std::string content = version(n);
    UploadTarget target = co_await resolveUploadTarget(fs, "root", "", name,
                                                       static_cast<std::int64_t>(content.size()),
                                                       UploadConflictPolicy::replace);
    {
      std::ofstream out(target.tempPath, std::ios::binary | std::ios::trunc);
      out << content;
    }
    // The stream was closed at the end of its block, so its buffered bytes have left the process
    // before the commit.
    co_await commitUpload(fs, target);
  }
}

// The pool and its threads are made after the fork, since a child inherits only the thread that
// forked. Every way out is _Exit, which keeps the child from returning into the test's loop. The
// parent expects death by a signal, so each of these exit codes fails the test.
[[noreturn]] void runChild(const fs::path& folder, int start) {
  asio::io_context io;
  asio::thread_pool pool(2);
  FileSystemServices services;
  services.hidden = std::make_shared<NothingHidden>();
  services.locks = std::make_shared<PathLockTable>();
  services.readFolder = &readFolderNames;
  services.pool = &pool;
  SharedRootFileSystem fs(
      [folder] {
        return std::vector<SharedRoot>{
            SharedRoot{"root", "Root", folder.string(), DateTime::nowUtc(), std::nullopt}};
      },
      false, services);
  asio::co_spawn(io, replaceForever(fs, start),
                 [](std::exception_ptr error) { std::_Exit(error ? 3 : 0); });
  io.run();
  std::_Exit(4);
}

TEST(UploadCrash, KilledReplacementsLeaveWholeFiles) {
  const fs::path folder =
      fs::temp_directory_path() / ("qv_upload_crash_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // All targets exist before the first kill, so one missing later means that a replacement left a
  // moment without the file.
  for (int i = 0; i < kTargets; ++i) {
    std::ofstream(folder / ("file" + std::to_string(i) + ".txt"), std::ios::binary) << version(i);
  }
  // The fixed seed repeats the same delays in every execution.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay(0, kMaxKillDelayMicros);
  int start = kTargets;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) runChild(folder, start);
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    // The child is reaped before the folder is read, so nothing is still writing there.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Without this check, a child that stopped early on an error would leave whole files behind
    // and pass.
    ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run << " ended by itself: " << status;
    // The next child begins at other versions, 1004 after 4, and again with file0.
    start += 1000;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (isReservedTempName(name)) continue;  // never shown by a listing
      ASSERT_TRUE(name.starts_with("file")) << name;
      ASSERT_TRUE(isWholeVersion(readAll(entry.path()))) << "run " << run << ": " << name;
    }
    for (int i = 0; i < kTargets; ++i) {
      ASSERT_TRUE(fs::exists(folder / ("file" + std::to_string(i) + ".txt"))) << "run " << run;
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qv
