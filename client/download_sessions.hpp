#pragma once
// The folders that downloads are written into: one sessions root under the temporary
// directory, private to this user, one folder per browser page below it. The root is
// cleared once at start-up; no session folder is made before that clearing has ended, and
// a page's folder is deleted 600 s after the page closed.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/state/provider_container.hpp"

namespace qv {

class OneShotEvent;

inline constexpr std::chrono::seconds kDownloadSessionCleanupDelay{600};
inline constexpr const char* kDownloadSessionsFolderName = "quorvane_download_sessions";

// The sessions root (not created).
std::filesystem::path downloadSessionsRoot();

// Creates `root` as a folder only this user can enter, or accepts one that already is
// ours (its mode narrowed to 0700). Refuses a link, a non-folder, or a folder of another
// user with std::filesystem::filesystem_error. Blocking.
void ensurePrivateFolder(const std::filesystem::path& root);

class DownloadSessions : public std::enable_shared_from_this<DownloadSessions> {
 public:
  // Waits the given time; tests pass a fake clock.
  using Delay = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;

  explicit DownloadSessions(std::filesystem::path root = downloadSessionsRoot(), Delay delay = {});

  const std::filesystem::path& root() const { return root_; }

  // Deletes the sessions root left by earlier runs. Runs once per application: later calls
  // join the running clearing or return at once, so live session folders are never caught.
  boost::asio::awaitable<void> abandonedSessionsCleanup();

  // The session's folder, made (with the private root) after the start-up clearing ended.
  boost::asio::awaitable<std::filesystem::path> sessionDirectory(std::string sessionId);

  // Deletes the folder kDownloadSessionCleanupDelay later, on `executor`; failures are
  // logged as warnings.
  void scheduleCleanup(boost::asio::any_io_executor executor, std::filesystem::path folder);

 private:
  std::filesystem::path root_;
  Delay delay_;
  std::shared_ptr<OneShotEvent> clearing_;  // the running start-up clearing, when one runs
  bool cleared_ = false;
};

inline const Provider<DownloadSessions> downloadSessionsProvider{
    "downloadSessionsProvider",
    [](ProviderContainer&) { return std::make_shared<DownloadSessions>(); }};

}  // namespace qv
