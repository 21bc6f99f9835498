#pragma once
// One browser page's downloads: files of the page's source fetched into a session folder of
// their own, at most a few at once, whole folders through the source's tree stream, retried
// while the peer answers with its rate limit, cancelable one by one, per folder or all at
// once. The page reads the items to draw them and is notified after every change.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/cancel_token.hpp"
#include "client/download_sessions.hpp"
#include "client/upload_source.hpp"
#include "platform/async/loop_check.hpp"
#include "platform/keep_awake/keep_awake.hpp"
#include "records/enums.hpp"
#include "records/file_api_records.hpp"
#include "records/ui_port.hpp"

namespace qv {

class OneShotEvent;

class FileSource;

// rootId, NUL, relativePath.
std::string downloadKey(const FileEntryDto& entry);

struct DownloadItem {
  DownloadItem(FileRootDto root, FileEntryDto entry)
      : root(std::move(root)), entry(std::move(entry)) {}
  FileRootDto root;
  FileEntryDto entry;
  DownloadStatus status = DownloadStatus::queued;
  std::int64_t bytesDone = 0;
  std::optional<std::int64_t> totalBytes;
  std::optional<std::string> localPath;
  std::optional<std::string> error;  // why the last attempt failed, while failed
  CancelTokenPtr cancelToken;
  bool canceled = false;

  struct Waiter;
  std::shared_ptr<Waiter> waiter;  // made when a caller waits for the local path
};
using DownloadItemPtr = std::shared_ptr<DownloadItem>;

// Same root, path, modification time and size (an absent value equals only an absent one).
bool downloadMatchesEntry(const DownloadItem& item, const FileEntryDto& entry);

struct FolderDownloadGroup {
  CancelTokenPtr cancelToken = std::make_shared<CancelToken>();
  std::set<std::string> keys;
  bool listed = false;
};
using FolderDownloadGroupPtr = std::shared_ptr<FolderDownloadGroup>;

inline constexpr int kDesktopDownloadConcurrency = 4;
inline constexpr int kPhoneDownloadConcurrency = 3;
inline constexpr int kPhoneLargeFileDownloadConcurrency = 2;
inline constexpr std::int64_t kPhoneLargeFileBytes = 64LL * 1024 * 1024;
inline constexpr std::chrono::milliseconds kDownloadRateLimitRetry{1000};
inline constexpr std::chrono::milliseconds kDownloadProgressInterval{250};
inline constexpr const char* kBrowserClosedReason = "Browser closed";
inline constexpr const char* kDownloadIncompleteMessage = "Download ended before completion";
inline constexpr const char* kDownloadTooLongMessage = "Download is longer than announced";

// The platform's save dialog offering `suggestedName` made safe as a local file name (it may
// come from a peer): the chosen path, or none when the user cancelled.
boost::asio::awaitable<std::optional<std::string>> askSaveLocation(UiPort& ui,
                                                                   std::string suggestedName);

class DownloadCache : public std::enable_shared_from_this<DownloadCache> {
 public:
  using Delay = DownloadSessions::Delay;
  using Listener = std::function<void()>;

  // Downloads from `source` (a paired device or this device): its content, tree stream,
  // device type and history.
  DownloadCache(boost::asio::any_io_executor executor, std::shared_ptr<FileSource> source,
                std::shared_ptr<DownloadSessions> sessions, std::shared_ptr<KeepAwake> keepAwake,
                std::shared_ptr<UiPort> ui, Delay retryDelay = {});
  ~DownloadCache();

  const std::string& sessionId() const { return sessionId_; }
  const std::optional<std::filesystem::path>& sessionDirectory() const { return sessionDirectory_; }

  // Called after each change; returns an id for removeListener.
  int addListener(Listener listener);
  void removeListener(int id);

  DownloadItemPtr findDownload(const FileEntryDto& entry) const;
  // Every download the page knows, for drawing the tiles.
  std::vector<DownloadItemPtr> downloads() const;
  FolderDownloadGroupPtr findFolderDownloadGroup(const FileEntryDto& folder) const;
  DownloadItemPtr enqueueDownload(const FileRootDto& root, const FileEntryDto& entry,
                                  const FolderDownloadGroupPtr& group = nullptr);
  boost::asio::awaitable<void> enqueueDownloadAction(FileRootDto root, FileEntryDto entry);
  // The local path of the completed copy, none when it could not be made. A completed copy
  // whose file is gone is downloaded again.
  boost::asio::awaitable<std::optional<std::string>> ensureLocalCopy(FileRootDto root,
                                                                     FileEntryDto entry);
  // Completes when the folder is listed; throws the listing's error unless it was canceled.
  boost::asio::awaitable<void> downloadFolder(FileRootDto root, FileEntryDto folder);
  void cancelDownload(const FileEntryDto& entry);
  void cancelFolderDownload(const FileEntryDto& folder);
  boost::asio::awaitable<void> moveCachedDownload(FileEntryDto oldEntry, FileEntryDto newEntry);
  // Keeps a just-uploaded file as a completed download; failures are swallowed.
  boost::asio::awaitable<void> cacheUploadedCopy(FileRootDto root, FileEntryDto entry,
                                                 UploadSourcePtr source);
  // Where to save a copy: see the free askSaveLocation.
  boost::asio::awaitable<std::optional<std::string>> askSaveLocation(std::string suggestedName);
  // Once: cancels everything, waits for the running downloads, schedules the folder's removal.
  boost::asio::awaitable<void> disposeDownloads();

  int downloadConcurrency() const;
  std::size_t activeCount() const {
    assertOnLoop(executor_);
    return active_.size();
  }
  std::size_t queuedCount() const {
    assertOnLoop(executor_);
    return queue_.size();
  }
  std::size_t itemCount() const {
    assertOnLoop(executor_);
    return items_.size();
  }
  bool keepAwakeHeld() const {
    assertOnLoop(executor_);
    return keepAwakeHeld_;
  }

 private:
  void notify();
  void pumpDownloads();
  boost::asio::awaitable<void> downloadFile(DownloadItemPtr item);
  boost::asio::awaitable<void> attempt(DownloadItemPtr item, std::filesystem::path& partPath);
  // A new attempt's folder under the session's folder, not made yet.
  boost::asio::awaitable<std::filesystem::path> nextAttemptFolder();
  // The same, made.
  boost::asio::awaitable<std::filesystem::path> newAttemptFolder();
  void removeItem(const DownloadItemPtr& item);
  void completeWaiter(const DownloadItemPtr& item, std::optional<std::string> path);
  bool pruneFolderGroups();
  void setDownloadKeepAwake(bool on);
  void cancelAllDownloads();
  boost::asio::awaitable<void> waitForRunning();

  boost::asio::any_io_executor executor_;
  std::shared_ptr<FileSource> source_;
  std::shared_ptr<DownloadSessions> sessions_;
  std::shared_ptr<KeepAwake> keepAwake_;
  std::shared_ptr<UiPort> ui_;
  Delay retryDelay_;
  std::string sessionId_;
  std::map<std::string, DownloadItemPtr> items_;
  std::map<std::string, FolderDownloadGroupPtr> folderGroups_;
  std::deque<DownloadItemPtr> queue_;
  std::set<DownloadItemPtr> active_;
  int running_ = 0;
  std::shared_ptr<OneShotEvent> idle_;  // set when the last running download ends
  std::optional<std::filesystem::path> sessionDirectory_;
  bool disposed_ = false;
  bool keepAwakeHeld_ = false;
  std::map<int, Listener> listeners_;
  int nextListener_ = 0;
};

}  // namespace qv
