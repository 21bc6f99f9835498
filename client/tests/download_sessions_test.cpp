/*
 * Checks on a real file system how the folder for download sessions is cleared, protected and
 * emptied. Clearing and the request for a session folder run as coroutines on one io_context, so
 * their order matters: old sessions must be gone before the first new folder is handed out. The
 * root must be a real folder owned by the current user with mode 0700, and a finished session's
 * folder is deleted only when its delay has run out.
 */
#include "client/download_sessions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/detached.hpp>
#include <fstream>

#include "client/tests/support/client_test_support.hpp"
#include "client/tests/transfer_test_fakes.hpp"
#include "platform/async/spawn.hpp"

namespace qv {
namespace {

class DownloadSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = std::filesystem::temp_directory_path() /
           ("qv_sessions_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    // Only named here, not created: the tests decide whether a folder, a link or a plain file
    // stands at this path.
    root = base / kDownloadSessionsFolderName;
  }
  void TearDown() override { std::filesystem::remove_all(base); }
  // Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
  // type and keeps the permission bits with setuid, setgid and sticky.
  mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
  }
  std::filesystem::path base;
  std::filesystem::path root;
  asio::io_context io;
};

TEST_F(DownloadSessionsTest, StartUpClearingEndsBeforeTheFirstSessionFolder) {
  std::filesystem::create_directories(root / "old" / "attempt");
  std::ofstream(root / "old" / "attempt" / "left.bin") << "abandoned";
  auto sessions = std::make_shared<DownloadSessions>(root);
  auto both = [&]() -> asio::awaitable<std::filesystem::path> {
    // The shell's start-up call is not awaited; the page asks for its folder at once.
    auto executor = co_await asio::this_coro::executor;
    // Spawned before the folder is requested, so the clearing is already under way or queued when
    // the session asks. Were the request not to wait for it, the clearing could delete the new s1
    // along with "old".
    spawnDetached(executor, "a test's coroutine", sessions->abandonedSessionsCleanup());
    co_return co_await sessions->sessionDirectory("s1");
  };
  auto folder = testing::runTask(io, both());
  EXPECT_EQ(folder, root / "s1");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(root / "old"));
  EXPECT_EQ(modeOf(root), 0700u);
  // A later clearing does not catch the live session.
  testing::runTask(io, sessions->abandonedSessionsCleanup());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(DownloadSessionsTest, RootIsPrivateAndForeignOrLinkedRootsAreRefused) {
  // Ours but open to others: narrowed.
  std::filesystem::create_directories(root);
  ::chmod(root.c_str(), 0777);
  ensurePrivateFolder(root);
  EXPECT_EQ(modeOf(root), 0700u);

  // Another user's folder (pre-created to catch our files) is refused.
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  // Changing the owner takes root privileges, so for an ordinary user the assertion above ends the
  // test here.
  EXPECT_THROW(ensurePrivateFolder(root), std::filesystem::filesystem_error);
  std::filesystem::remove_all(root);

  // A link to somewhere else is refused and not followed.
  std::filesystem::create_directories(base / "elsewhere");
  std::filesystem::create_directory_symlink(base / "elsewhere", root);
  // Refused although the target is a proper folder of ours: what counts is the entry at the path
  // itself.
  EXPECT_THROW(ensurePrivateFolder(root), std::filesystem::filesystem_error);
  // Removes the link and leaves its target, freeing the path for the next case.
  std::filesystem::remove(root);

  // A plain file in its place is refused.
  std::ofstream(root) << "x";
  EXPECT_THROW(ensurePrivateFolder(root), std::filesystem::filesystem_error);
}

TEST_F(DownloadSessionsTest, SessionFolderDeletedOnlyAfterTheDelay) {
  testing::FakeClock clock;
  auto sessions = std::make_shared<DownloadSessions>(root, clock.delay());
  auto folder = testing::runTask(io, sessions->sessionDirectory("abc"));
  std::ofstream(folder / "copy.txt") << "data";
  sessions->scheduleCleanup(io.get_executor(), folder);
  // Gives the scheduled cleanup time to reach its wait; before that the clock has no request to
  // show.
  testing::settle(io, std::chrono::milliseconds(50));
  ASSERT_EQ(clock.requested.size(), 1u);
  EXPECT_EQ(clock.requested[0], std::chrono::milliseconds(600000));
  EXPECT_TRUE(std::filesystem::exists(folder / "copy.txt"));
  clock.fire();
  // Deletion follows the fired clock through the loop, so allow up to 100 rounds of 10 ms, about
  // one second.
  for (int i = 0; i < 100 && std::filesystem::exists(folder); ++i) {
    testing::settle(io, std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  // Only the session's own folder goes; the root is shared with other sessions.
  EXPECT_TRUE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace qv
