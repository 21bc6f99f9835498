#include "client/download_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "client/file_source.hpp"
#include "client/local_file_names.hpp"
#include "client/peer_api_error.hpp"
#include "host/transfer_log.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/async/loop_check.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/protocol/error_codes.hpp"
#include "records/native_services.hpp"

namespace qv {

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;
// Received bytes are gathered to this size before one write on the blocking pool.
constexpr std::size_t kWriteBatchBytes = 1024 * 1024;
constexpr const char* kPartSuffix = ".part";

std::string compactId() {
  auto id = generateId();
  std::erase(id, '-');
  return id;
}

asio::awaitable<void> timerDelay(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

struct OutputFile {
  int fd = -1;
  ~OutputFile() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(errno, std::generic_category()));
}

std::shared_ptr<OutputFile> createFile(const std::filesystem::path& path) {
  auto file = std::make_shared<OutputFile>();
  file->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file->fd < 0) throwErrno("Cannot create the download file", path);
  return file;
}

void writeAll(const OutputFile& file, const std::vector<unsigned char>& data,
              const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto wrote = ::write(file.fd, data.data() + done, data.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throwErrno("Cannot write the download file", path);
    }
    done += static_cast<std::size_t>(wrote);
  }
}

// Writes the gathered bytes on the pool and empties the buffer.
asio::awaitable<void> flushTo(std::shared_ptr<OutputFile> file, std::vector<unsigned char>& pending,
                              std::filesystem::path path) {
  if (pending.empty()) co_return;
  auto job = [file, data = std::move(pending), path] { writeAll(*file, data, path); };
  pending = {};
  co_await onPool(std::move(job));
}

asio::awaitable<void> removeQuietly(std::filesystem::path path) {
  auto job = [path] {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  };
  co_await onPool(std::move(job));
}

bool isPending(const DownloadItem& item) {
  return item.status == DownloadStatus::queued || item.status == DownloadStatus::downloading;
}

asio::awaitable<bool> regularFileAt(std::string path) {
  auto job = [path] {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
  };
  co_return co_await onPool(std::move(job));
}

}  // namespace

struct DownloadItem::Waiter {
  explicit Waiter(asio::any_io_executor executor) : done(std::move(executor)) {}
  OneShotEvent done;
  std::optional<std::optional<std::string>> value;
};

namespace {

asio::awaitable<std::optional<std::string>> awaitWaiter(std::shared_ptr<DownloadItem::Waiter> w) {
  co_await w->done.wait();
  co_return *w->value;
}

}  // namespace

std::string downloadKey(const FileEntryDto& entry) {
  std::string key = entry.rootId;
  key.push_back('\0');
  key += entry.relativePath;
  return key;
}

bool downloadMatchesEntry(const DownloadItem& item, const FileEntryDto& entry) {
  return item.entry.rootId == entry.rootId && item.entry.relativePath == entry.relativePath &&
         item.entry.modifiedMs == entry.modifiedMs && item.entry.sizeBytes == entry.sizeBytes;
}

DownloadCache::DownloadCache(asio::any_io_executor executor, std::shared_ptr<FileSource> source,
                             std::shared_ptr<DownloadSessions> sessions,
                             std::shared_ptr<KeepAwake> keepAwake, std::shared_ptr<UiPort> ui,
                             Delay retryDelay)
    : executor_(std::move(executor)),
      source_(std::move(source)),
      sessions_(std::move(sessions)),
      keepAwake_(std::move(keepAwake)),
      ui_(std::move(ui)),
      retryDelay_(retryDelay ? std::move(retryDelay) : Delay(timerDelay)),
      sessionId_(compactId()),
      idle_(std::make_shared<OneShotEvent>(executor_)) {}

DownloadCache::~DownloadCache() {
  // A page dropped without dispose must not keep the lock for the application.
  if (keepAwakeHeld_ && keepAwake_) keepAwake_->release();
}

int DownloadCache::addListener(Listener listener) {
  assertOnLoop(executor_);
  listeners_.emplace(++nextListener_, std::move(listener));
  return nextListener_;
}

void DownloadCache::removeListener(int id) {
  assertOnLoop(executor_);
  listeners_.erase(id);
}

void DownloadCache::notify() {
  auto copy = listeners_;
  for (auto& [id, listener] : copy) listener();
}

DownloadItemPtr DownloadCache::findDownload(const FileEntryDto& entry) const {
  assertOnLoop(executor_);
  auto found = items_.find(downloadKey(entry));
  if (found == items_.end() || !downloadMatchesEntry(*found->second, entry)) return nullptr;
  return found->second;
}

std::vector<DownloadItemPtr> DownloadCache::downloads() const {
  assertOnLoop(executor_);
  std::vector<DownloadItemPtr> all;
  all.reserve(items_.size());
  for (const auto& [key, item] : items_) all.push_back(item);
  return all;
}

FolderDownloadGroupPtr DownloadCache::findFolderDownloadGroup(const FileEntryDto& folder) const {
  assertOnLoop(executor_);
  auto found = folderGroups_.find(downloadKey(folder));
  return found == folderGroups_.end() ? nullptr : found->second;
}

DownloadItemPtr DownloadCache::enqueueDownload(const FileRootDto& root, const FileEntryDto& entry,
                                               const FolderDownloadGroupPtr& group) {
  assertOnLoop(executor_);
  if (disposed_ || entry.kind == FileEntryKind::directory) return nullptr;
  const auto key = downloadKey(entry);
  if (auto existing = items_.find(key); existing != items_.end()) {
    const auto& item = *existing->second;
    if (downloadMatchesEntry(item, entry) &&
        (isPending(item) || item.status == DownloadStatus::completed)) {
      return nullptr;
    }
  }
  auto item = std::make_shared<DownloadItem>(root, entry);
  item->totalBytes = entry.sizeBytes;
  items_[key] = item;
  queue_.push_back(item);
  if (group) group->keys.insert(key);
  notify();
  pumpDownloads();
  return item;
}

asio::awaitable<void> DownloadCache::enqueueDownloadAction(FileRootDto root, FileEntryDto entry) {
  enqueueDownload(root, entry);
  co_return;
}

int DownloadCache::downloadConcurrency() const {
  const auto type = source_->peerDeviceType();
  if (type != DeviceType::android && type != DeviceType::ios) return kDesktopDownloadConcurrency;
  const auto large = [](const DownloadItemPtr& item) {
    return item->entry.sizeBytes.value_or(0) >= kPhoneLargeFileBytes;
  };
  const bool anyLarge = std::any_of(active_.begin(), active_.end(), large) ||
                        std::any_of(queue_.begin(), queue_.end(), large);
  return anyLarge ? kPhoneLargeFileDownloadConcurrency : kPhoneDownloadConcurrency;
}

void DownloadCache::pumpDownloads() {
  if (disposed_) return;
  while (!queue_.empty() && static_cast<int>(active_.size()) < downloadConcurrency()) {
    auto item = queue_.front();
    queue_.pop_front();
    if (item->canceled) continue;
    active_.insert(item);
    ++running_;
    auto run = [](std::shared_ptr<DownloadCache> self,
                  DownloadItemPtr item) -> asio::awaitable<void> {
      co_await self->downloadFile(item);
      if (--self->running_ == 0) self->idle_->set();
    };
    spawnDetached(executor_, "download a file", run(shared_from_this(), item));
  }
  setDownloadKeepAwake(!active_.empty());
}

asio::awaitable<std::filesystem::path> DownloadCache::nextAttemptFolder() {
  if (!sessionDirectory_) {
    auto folder = co_await sessions_->sessionDirectory(sessionId_);
    if (!sessionDirectory_) sessionDirectory_ = folder;
  }
  co_return *sessionDirectory_ / compactId();
}

asio::awaitable<std::filesystem::path> DownloadCache::newAttemptFolder() {
  const auto folder = co_await nextAttemptFolder();
  auto job = [folder] {
    std::filesystem::create_directories(folder);
    return folder;
  };
  co_return co_await onPool(std::move(job));
}

asio::awaitable<void> DownloadCache::attempt(DownloadItemPtr item,
                                             std::filesystem::path& partPath) {
  // The attempt's folder and its part file in one trip to the pool: a folder of small files
  // spends more time on trips than on bytes.
  const auto folder = co_await nextAttemptFolder();
  const auto target = folder / safeLocalFileName(item->entry.name);
  auto part = target;
  part += kPartSuffix;
  auto open = [folder, part] {
    std::filesystem::create_directories(folder);
    return createFile(part);
  };
  auto file = co_await onPool(std::move(open));
  partPath = part;

  auto content = co_await source_->openContent(item->root, item->entry, item->cancelToken);
  const auto expected = content.length ? content.length : item->entry.sizeBytes;
  item->totalBytes = expected;

  std::vector<unsigned char> chunk(kReadChunkBytes);
  std::vector<unsigned char> pending;
  auto lastProgress = std::chrono::steady_clock::now();
  for (;;) {
    const auto got = co_await content.stream(std::span(chunk));
    if (item->canceled) throw std::runtime_error(kCanceledReason);
    if (got == 0) break;
    // Checked on arrival, so a peer cannot fill the disk past what it announced.
    if (expected && item->bytesDone + static_cast<std::int64_t>(got) > *expected) {
      throw std::filesystem::filesystem_error(kDownloadTooLongMessage,
                                              std::make_error_code(std::errc::file_too_large));
    }
    pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    item->bytesDone += static_cast<std::int64_t>(got);
    if (pending.size() >= kWriteBatchBytes) co_await flushTo(file, pending, part);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastProgress >= kDownloadProgressInterval) {
      lastProgress = now;
      notify();
    }
  }
  if (expected && *expected != item->bytesDone) {
    throw std::filesystem::filesystem_error(kDownloadIncompleteMessage,
                                            std::make_error_code(std::errc::io_error));
  }
  // The last bytes, the close and the rename in one trip; a failure leaves the part file
  // for the caller to remove.
  auto finish = [file, data = std::move(pending), part, target] {
    writeAll(*file, data, part);
    const int fd = std::exchange(file->fd, -1);
    if (::close(fd) != 0) throwErrno("Cannot write the download file", part);
    std::filesystem::rename(part, target);
  };
  pending = {};
  co_await onPool(std::move(finish));

  item->status = DownloadStatus::completed;
  item->totalBytes = expected ? *expected : item->bytesDone;
  item->localPath = target.string();
  item->cancelToken.reset();
  completeWaiter(item, item->localPath);
  // In the background: the next download need not wait for the history store's disk write.
  auto record = [](std::shared_ptr<FileSource> source, FileRootDto root,
                   FileEntryDto entry) -> asio::awaitable<void> {
    const std::string path = entry.relativePath;
    try {
      co_await source->recordDownload(std::move(root), std::move(entry));
    } catch (...) {
      logTransferFailure("Recording a download in the history", path, std::current_exception());
    }
  };
  spawnDetached(executor_, "record a download in the history",
                record(source_, item->root, item->entry));
  notify();
}

asio::awaitable<void> DownloadCache::downloadFile(DownloadItemPtr item) {
  item->status = DownloadStatus::downloading;
  item->error.reset();
  item->cancelToken = std::make_shared<CancelToken>();
  notify();
  bool canceled = false;
  bool failed = false;
  for (;;) {
    if (item->canceled) {
      canceled = true;
      break;
    }
    std::filesystem::path part;
    std::exception_ptr error;
    bool rateLimited = false;
    try {
      co_await attempt(item, part);
    } catch (const PeerApiError& peerError) {
      error = std::current_exception();
      rateLimited = peerError.code == filecode::kRateLimit;
    } catch (...) {
      error = std::current_exception();
    }
    if (error && !part.empty()) co_await removeQuietly(part);
    if (item->canceled) {
      canceled = true;
      break;
    }
    if (!error) break;
    if (rateLimited) {
      item->bytesDone = 0;
      notify();
      co_await retryDelay_(kDownloadRateLimitRetry);
      continue;
    }
    failed = true;
    item->error = log::exceptionText(error);
    logTransferFailure("Download", item->entry.relativePath, *item->error);
    break;
  }
  if (canceled) {
    removeItem(item);
    completeWaiter(item, std::nullopt);
  } else if (failed) {
    item->status = DownloadStatus::failed;
    item->cancelToken.reset();
    completeWaiter(item, std::nullopt);
  }
  active_.erase(item);
  pruneFolderGroups();
  notify();
  pumpDownloads();
}

void DownloadCache::removeItem(const DownloadItemPtr& item) {
  auto found = items_.find(downloadKey(item->entry));
  if (found != items_.end() && found->second == item) items_.erase(found);
}

void DownloadCache::completeWaiter(const DownloadItemPtr& item, std::optional<std::string> path) {
  auto& waiter = item->waiter;
  if (!waiter) {
    waiter = std::make_shared<DownloadItem::Waiter>(executor_);
  }
  if (waiter->value) return;
  waiter->value = std::move(path);
  waiter->done.set();
}

asio::awaitable<std::optional<std::string>> DownloadCache::ensureLocalCopy(FileRootDto root,
                                                                           FileEntryDto entry) {
  auto item = findDownload(entry);
  if (item && item->status == DownloadStatus::completed) {
    if (item->localPath && co_await regularFileAt(*item->localPath)) co_return item->localPath;
    // The copy is gone (its folder cleared, removed by hand): it is fetched again.
    if (findDownload(entry) == item) {
      removeItem(item);
      notify();
    }
    item = findDownload(entry);
  }
  if (!item || !isPending(*item)) item = enqueueDownload(root, entry);
  if (!item) co_return std::nullopt;
  if (!item->waiter) item->waiter = std::make_shared<DownloadItem::Waiter>(executor_);
  co_return co_await awaitWaiter(item->waiter);
}

void DownloadCache::cancelDownload(const FileEntryDto& entry) {
  assertOnLoop(executor_);
  auto item = findDownload(entry);
  if (!item) return;
  item->canceled = true;
  if (item->status == DownloadStatus::queued) {
    std::erase(queue_, item);
    removeItem(item);
    completeWaiter(item, std::nullopt);
    pruneFolderGroups();
    notify();
  } else if (item->cancelToken) {
    item->cancelToken->cancel(kCanceledReason);
  }
}

asio::awaitable<void> DownloadCache::downloadFolder(FileRootDto root, FileEntryDto folder) {
  const auto key = downloadKey(folder);
  if (disposed_ || folder.kind != FileEntryKind::directory || folderGroups_.count(key)) co_return;
  auto group = std::make_shared<FolderDownloadGroup>();
  folderGroups_[key] = group;
  notify();
  std::unique_ptr<EntryStream> entries = source_->streamTree(root, folder, group->cancelToken);
  std::exception_ptr error;
  try {
    for (;;) {
      auto next = co_await entries->next();
      if (!next || group->cancelToken->isCancelled()) break;
      enqueueDownload(root, *next, group);
    }
  } catch (...) {
    error = std::current_exception();
  }
  entries.reset();
  if (!error) {
    group->listed = true;
    if (pruneFolderGroups()) notify();
    co_return;
  }
  if (auto found = folderGroups_.find(key);
      found != folderGroups_.end() && found->second == group) {
    folderGroups_.erase(found);
  }
  for (const auto& itemKey : group->keys) {
    auto found = items_.find(itemKey);
    if (found != items_.end() && isPending(*found->second)) {
      auto entry = found->second->entry;
      cancelDownload(entry);
    }
  }
  notify();
  if (!group->cancelToken->isCancelled()) std::rethrow_exception(error);
}

void DownloadCache::cancelFolderDownload(const FileEntryDto& folder) {
  assertOnLoop(executor_);
  auto found = folderGroups_.find(downloadKey(folder));
  if (found == folderGroups_.end()) return;
  auto group = found->second;
  folderGroups_.erase(found);
  group->cancelToken->cancel(kCanceledReason);
  for (const auto& key : group->keys) {
    auto item = items_.find(key);
    if (item == items_.end()) continue;
    auto entry = item->second->entry;
    cancelDownload(entry);
  }
  notify();
}

bool DownloadCache::pruneFolderGroups() {
  bool removed = false;
  for (auto it = folderGroups_.begin(); it != folderGroups_.end();) {
    const auto& group = *it->second;
    // A group still listing stays; its keys are walked only once its listing has ended.
    const bool finished =
        group.listed && std::none_of(group.keys.begin(), group.keys.end(), [&](const auto& key) {
          auto item = items_.find(key);
          return item != items_.end() && isPending(*item->second);
        });
    if (finished) {
      it = folderGroups_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

void DownloadCache::setDownloadKeepAwake(bool on) {
  if (on == keepAwakeHeld_) return;
  keepAwakeHeld_ = on;
  if (!keepAwake_) return;
  if (on) {
    keepAwake_->acquire();
  } else {
    keepAwake_->release();
  }
}

void DownloadCache::cancelAllDownloads() {
  for (auto& [key, group] : folderGroups_) group->cancelToken->cancel(kBrowserClosedReason);
  folderGroups_.clear();
  for (auto& item : queue_) {
    item->canceled = true;
    removeItem(item);
    completeWaiter(item, std::nullopt);
  }
  queue_.clear();
  for (const auto& item : active_) {
    item->canceled = true;
    if (item->cancelToken) item->cancelToken->cancel(kBrowserClosedReason);
  }
  notify();
}

asio::awaitable<void> DownloadCache::waitForRunning() {
  while (running_ > 0) {
    // Set when the downloads last ran out: this wait needs the next time.
    if (idle_->isSet()) idle_ = std::make_shared<OneShotEvent>(executor_);
    auto idle = idle_;
    co_await idle->wait();
  }
}

asio::awaitable<std::optional<std::string>> askSaveLocation(UiPort& ui, std::string suggestedName) {
  auto name = safeLocalFileName(suggestedName);
  co_return co_await ui.askSaveLocation(std::move(name));
}

asio::awaitable<std::optional<std::string>> DownloadCache::askSaveLocation(
    std::string suggestedName) {
  if (!ui_) throw std::logic_error("This download cache has no way to the screens");
  co_return co_await qv::askSaveLocation(*ui_, std::move(suggestedName));
}

asio::awaitable<void> DownloadCache::disposeDownloads() {
  if (disposed_) co_return;
  disposed_ = true;
  cancelAllDownloads();
  co_await waitForRunning();
  if (sessionDirectory_) sessions_->scheduleCleanup(executor_, *sessionDirectory_);
  setDownloadKeepAwake(false);
}

asio::awaitable<void> DownloadCache::moveCachedDownload(FileEntryDto oldEntry,
                                                        FileEntryDto newEntry) {
  auto item = findDownload(oldEntry);
  if (!item || item->status != DownloadStatus::completed || !item->localPath) co_return;
  const std::filesystem::path oldPath = *item->localPath;
  auto newPath = oldPath.parent_path() / safeLocalFileName(newEntry.name);
  auto job = [oldPath, newPath, temp = oldPath.parent_path() / ("." + compactId())]() {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(oldPath, ec))) {
      return std::optional<std::filesystem::path>();
    }
    if (newPath == oldPath) return std::optional(oldPath);
    auto lower = [](std::string text) {
      for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return text;
    };
    const bool caseOnly = lower(oldPath.filename().string()) == lower(newPath.filename().string());
    if (caseOnly) {
      std::filesystem::rename(oldPath, temp, ec);
      if (ec) return std::optional(oldPath);
      std::filesystem::rename(temp, newPath, ec);
      if (ec) {
        std::filesystem::rename(temp, oldPath, ec);
        return std::optional(oldPath);
      }
      return std::optional(newPath);
    }
    std::filesystem::rename(oldPath, newPath, ec);
    return std::optional(ec ? oldPath : newPath);
  };
  auto moved = co_await onPool(std::move(job));
  if (findDownload(oldEntry) != item) co_return;
  removeItem(item);
  if (!moved) {
    notify();
    co_return;
  }
  item->entry = newEntry;
  item->localPath = moved->string();
  items_[downloadKey(newEntry)] = item;
  notify();
}

asio::awaitable<void> DownloadCache::cacheUploadedCopy(FileRootDto root, FileEntryDto entry,
                                                       UploadSourcePtr source) {
  if (disposed_ || entry.kind == FileEntryKind::directory || !source) co_return;
  if (auto existing = items_.find(downloadKey(entry)); existing != items_.end()) {
    const auto& item = *existing->second;
    if (isPending(item)) co_return;
    if (item.status == DownloadStatus::completed && downloadMatchesEntry(item, entry) &&
        item.localPath) {
      auto check = [path = *item.localPath] {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
      };
      const bool present = co_await onPool(std::move(check));
      if (present) co_return;
    }
  }
  std::filesystem::path target;
  bool ok = false;
  std::int64_t length = 0;
  try {
    const auto folder = co_await newAttemptFolder();
    target = folder / safeLocalFileName(entry.name);
    const auto local = source->localFile();
    auto copyLocal = [local, target] {
      std::error_code ec;
      if (!local || !std::filesystem::is_regular_file(*local, ec)) return false;
      std::filesystem::copy_file(*local, target);
      return true;
    };
    const bool copied = co_await onPool(std::move(copyLocal));
    if (!copied) {
      auto open = [target] { return createFile(target); };
      auto file = co_await onPool(std::move(open));
      auto stream = source->openRead();
      std::vector<unsigned char> chunk(kReadChunkBytes);
      std::vector<unsigned char> pending;
      for (;;) {
        const auto got = co_await stream(std::span(chunk));
        if (got == 0) break;
        pending.insert(pending.end(), chunk.begin(),
                       chunk.begin() + static_cast<std::ptrdiff_t>(got));
        if (pending.size() >= kWriteBatchBytes) co_await flushTo(file, pending, target);
      }
      co_await flushTo(file, pending, target);
    }
    auto size = [target] { return static_cast<std::int64_t>(std::filesystem::file_size(target)); };
    length = co_await onPool(std::move(size));
    ok = !entry.sizeBytes || *entry.sizeBytes == length;
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    if (!target.empty()) co_await removeQuietly(target);
    co_return;
  }
  auto item = std::make_shared<DownloadItem>(root, entry);
  item->status = DownloadStatus::completed;
  item->bytesDone = length;
  item->totalBytes = length;
  item->localPath = target.string();
  items_[downloadKey(entry)] = item;
  notify();
}

}  // namespace qv
