/*
 * Creates and deletes the folders that downloads are written to. A request for a session folder
 * first waits for the one-time clearing of the root, then checks the root and makes the folder
 * below it. Blocking file work is handed to onPool as jobs holding their own copies of the paths,
 * while cleared_ and clearing_ are touched only in the coroutines. Errors while making a folder
 * reach the caller; errors while deleting one are only logged.
 */
#include "client/download_sessions.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <exception>
#include <system_error>

#include "platform/async/app_loop.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"

namespace qv {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

const log::Logger& logger() {
  static const log::Logger instance("DownloadCache");
  return instance;
}

[[noreturn]] void refuse(const std::filesystem::path& root, const char* why, std::errc code) {
  throw std::filesystem::filesystem_error(why, root, std::make_error_code(code));
}

asio::awaitable<void> timerDelay(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

std::filesystem::path downloadSessionsRoot() {
  return std::filesystem::temp_directory_path() / kDownloadSessionsFolderName;
}

// Tries mkdir first and accepts EEXIST, then judges whatever stands at the path. The link, type
// and owner checks must stay ahead of chmod, which follows links.
void ensurePrivateFolder(const std::filesystem::path& root) {
  if (::mkdir(root.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    throw std::filesystem::filesystem_error("Cannot create the download sessions folder", root,
                                            std::error_code(errno, std::generic_category()));
  }
  struct stat status {};
  // lstat describes a link itself, where stat would describe its target and the link check below
  // could never match.
  if (::lstat(root.c_str(), &status) != 0) {
    throw std::filesystem::filesystem_error("Cannot read the download sessions folder", root,
                                            std::error_code(errno, std::generic_category()));
  }
  if (S_ISLNK(status.st_mode)) {
    refuse(root, "The download sessions folder is a link",
           std::errc::too_many_symbolic_link_levels);
  }
  if (!S_ISDIR(status.st_mode)) {
    refuse(root, "The download sessions folder is not a folder", std::errc::not_a_directory);
  }
  if (status.st_uid != ::geteuid()) {
    refuse(root, "The download sessions folder belongs to another user",
           std::errc::permission_denied);
  }
  // Compares the special bits too: 0755 and 01700 both differ from 0700 and are reset.
  if ((status.st_mode & 07777) != kPrivateFolderMode &&
      ::chmod(root.c_str(), kPrivateFolderMode) != 0) {
    throw std::filesystem::filesystem_error("Cannot make the download sessions folder private",
                                            root, std::error_code(errno, std::generic_category()));
  }
}

// An empty Delay tests false and is replaced by the real timer.
DownloadSessions::DownloadSessions(std::filesystem::path root, Delay delay)
    : root_(std::move(root)), delay_(delay ? std::move(delay) : Delay(timerDelay)) {}

asio::awaitable<void> DownloadSessions::abandonedSessionsCleanup() {
  if (cleared_) co_return;
  // The local copy keeps the event alive, since clearing_ is reset before the event is set.
  if (auto running = clearing_) {
    co_await running->wait();
    co_return;
  }
  auto clearing = std::make_shared<OneShotEvent>(co_await asio::this_coro::executor);
  clearing_ = clearing;
  auto job = [root = root_] {
    std::error_code ec;
    // symlink_status also finds a dangling link; if the status can't be read, exists gives false
    // and nothing is removed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(root, ec))) return;
    std::filesystem::remove_all(root);
  };
  try {
    co_await onPool(std::move(job));
  } catch (const std::exception& error) {
    logger().warning("Failed to clear abandoned download sessions", error.what());
  }
  // Set even after a failed removal, because a second try could delete session folders made since.
  // Both fields change before waiters wake.
  cleared_ = true;
  clearing_.reset();
  clearing->set();
}

asio::awaitable<std::filesystem::path> DownloadSessions::sessionDirectory(std::string sessionId) {
  co_await abandonedSessionsCleanup();
  auto job = [root = root_, sessionId = std::move(sessionId)] {
    ensurePrivateFolder(root);
    auto folder = root / sessionId;
    // An existing folder is no error, so the same id gives the same folder again.
    std::filesystem::create_directories(folder);
    return folder;
  };
  co_return co_await onPool(std::move(job));
}

void DownloadSessions::scheduleCleanup(asio::any_io_executor executor,
                                       std::filesystem::path folder) {
  // Captures nothing: the lambda object is gone before the delay ends, while parameters live in
  // the coroutine's frame.
  auto task = [](std::shared_ptr<DownloadSessions> self,
                 std::filesystem::path folder) -> asio::awaitable<void> {
    auto delay = self->delay_;
    co_await delay(
        std::chrono::duration_cast<std::chrono::milliseconds>(kDownloadSessionCleanupDelay));
    auto job = [folder] {
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
        std::filesystem::remove_all(folder);
      }
    };
    try {
      co_await onPool(std::move(job));
    } catch (const std::exception& error) {
      logger().warning("Failed to delete download session directory", error.what());
    }
  };
  // shared_from_this keeps this object alive through the delay, so it must be owned by a
  // shared_ptr.
  spawnDetached(executor, "delete a download session folder",
                task(shared_from_this(), std::move(folder)));
}

}  // namespace qv
