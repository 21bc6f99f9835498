// Kills a process that saves in a loop at random moments; the file must always hold the
// last value whose save completed or the one after it, never a torn file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/prefs/preference_store.hpp"
#include "platform/prefs/tests/tools/crash_payload.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 250;
// Kill moments are drawn within this time after the writer's first completed save, so
// every run interrupts the save loop rather than the program's start.
constexpr int kMaxLifetimeMicros = 20000;
constexpr int kStartTimeoutMillis = 10000;

// The last number the writer printed, or `fallback` when it printed none.
std::int64_t lastAcknowledged(const std::string& output, std::int64_t fallback) {
  std::int64_t last = fallback;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    last = std::stoll(output.substr(start, end - start));
  }
  return last;
}

std::int64_t storedCounter(const fs::path& file) {
  auto store = FilePreferenceStore::open(file);
  auto list = store->getStringList("counter");
  if (!list) return 0;
  EXPECT_EQ(list->size(), 2u);
  const std::int64_t n = std::stoll(list->at(0));
  EXPECT_EQ(list->at(1), testing::crashWriterPayload(n)) << "value " << n << " is torn";
  return n;
}

TEST(CrashSafetyTest, KilledWriterLeavesTheOldOrTheNewValue) {
  const fs::path folder =
      fs::temp_directory_path() / ("qv_prefs_crash_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / FilePreferenceStore::kFileName;

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> lifetime(0, kMaxLifetimeMicros);
  std::int64_t before = 0;
  for (int run = 0; run < kRuns; ++run) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(QV_CRASH_WRITER, QV_CRASH_WRITER, file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    while (output.find('\n') == std::string::npos) {
      pollfd ready{out[0], POLLIN, 0};
      ASSERT_EQ(::poll(&ready, 1, kStartTimeoutMillis), 1) << "the writer did not start";
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      ASSERT_GT(n, 0) << "the writer ended before its first save";
      output.append(buffer, static_cast<std::size_t>(n));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(lifetime(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own, status " << status;

    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    ::close(out[0]);

    const std::int64_t acknowledged = lastAcknowledged(output, before);
    const std::int64_t stored = storedCounter(file);
    ASSERT_TRUE(stored == acknowledged || stored == acknowledged + 1)
        << "run " << run << ": stored " << stored << ", acknowledged " << acknowledged;
    before = stored;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qv
