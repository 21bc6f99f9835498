/*
 * Offers this device's shared roots through the file source operations: listing, reading,
 * changing, opening and uploading. The operations on files build a SharedRootFileSystem from the
 * settings at the time of the call, and successful changes go on to the history. An upload takes
 * two steps: prepareUpload settles the targets and reserves them under a session id, then
 * uploadContent streams each file into its temporary file and commits it, while cancelUpload drops
 * the session. The reservations, the root of each session and the fingerprints of refused trash
 * deletes are the state that lasts between calls.
 */
#include "client/local_file_source.hpp"

#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <boost/json/array.hpp>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <system_error>

#include "host/file_change_handlers.hpp"
#include "host/file_operation_error.hpp"
#include "host/shared_root_file_system.hpp"
#include "host/upload_target.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/native_channel.hpp"
#include "records/native_services.hpp"
#include "records/record_codec.hpp"
#include "records/settings_notifier.hpp"
#include "translations/texts.hpp"

namespace qv {

namespace {

// Bytes gathered from the upload's stream before one write on the pool.
constexpr std::size_t kLocalWriteBlockBytes = 1 << 20;

// The token is captured by value, so the test can outlive the call; without a token it answers
// false.
CancelTest cancelTestOf(const CancelTokenPtr& cancel) {
  return [cancel] { return cancel && cancel->isCancelled(); };
}

class LocalTree final : public EntryStream {
 public:
  explicit LocalTree(std::unique_ptr<TreeWalk> walk) : walk_(std::move(walk)) {}
  asio::awaitable<std::optional<FileEntryDto>> next() override {
    // A loop, as the walk may deliver an empty batch before its end.
    while (batch_.empty()) {
      if (ended_) co_return std::nullopt;
      auto found = co_await walk_->next();
      if (!found) {
        // Remembered, so that next() called again after the end does not ask the walk once more.
        ended_ = true;
        co_return std::nullopt;
      }
      for (auto& entry : *found) batch_.push_back(std::move(entry));
    }
    FileEntryDto entry = std::move(batch_.front());
    batch_.pop_front();
    co_return entry;
  }

 private:
  std::unique_ptr<TreeWalk> walk_;
  std::deque<FileEntryDto> batch_;
  bool ended_ = false;
};

[[noreturn]] void fail(std::string_view code) {
  throw FileOperationException(code);
}

// A policy name that is neither of the two counts as none, so prepareUpload then reports an
// existing file as a conflict.
std::optional<UploadConflictPolicy> policyFor(const std::map<std::string, std::string>& policies,
                                              const std::string& fileId) {
  const auto found = policies.find(fileId);
  if (found == policies.end()) return std::nullopt;
  if (found->second == valueName(UploadConflictPolicy::replace)) {
    return UploadConflictPolicy::replace;
  }
  if (found->second == valueName(UploadConflictPolicy::keepBoth)) {
    return UploadConflictPolicy::keepBoth;
  }
  return std::nullopt;
}

// Writes all of `size` bytes, retrying short writes. Blocking.
void writeAll(int fd, const unsigned char* data, std::size_t size) {
  // If write takes 1000 of 4096 bytes, the next round offers the other 3096. EINTR means nothing
  // was written, so the same bytes are offered again.
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

asio::awaitable<ResolvedEntry> resolveLocalEntry(const SharedRootFileSystem& fs,
                                                 const FileEntryDto& entry,
                                                 const OpenedRoot& opened) {
  const EntryKind kind =
      entry.kind == FileEntryKind::directory ? EntryKind::folder : EntryKind::file;
  co_return co_await fs.resolveEntry(kind, normalizeRelativePath(entry.relativePath, false),
                                     opened);
}

// Resolves items[index] inside its opened root, then the next ones inside that, and runs
// the action inside the innermost level, so every root stays open until the action ends.
asio::awaitable<void> openFrom(const SharedRootFileSystem& fs,
                               const std::vector<LocalFileItem>& items, std::size_t index,
                               std::vector<std::string>& paths, const LocalFilesAction& action) {
  // The innermost level. With no items at all the action still runs, on an empty list.
  if (index == items.size()) {
    co_await action(paths);
    co_return;
  }
  const LocalFileItem& item = items[index];
  // Captures by reference, which holds because this frame waits for withRoot to end.
  auto inner = [&](const SharedRoot&, const OpenedRoot& opened) -> asio::awaitable<void> {
    const ResolvedEntry resolved = co_await resolveLocalEntry(fs, item.entry, opened);
    // The list is shared by the levels: on the way in it grows to one path for each item, in the
    // items' order, and each level takes its own path off again whether the action returned or
    // threw.
    paths.push_back(resolved.localPath);
    try {
      co_await openFrom(fs, items, index + 1, paths, action);
    } catch (...) {
      paths.pop_back();
      throw;
    }
    paths.pop_back();
  };
  co_await fs.withRoot(item.root.id, std::move(inner));
}

}  // namespace

// The items and the action are taken by value: the nested levels refer to them until the last root
// is closed.
asio::awaitable<void> LocalFileSource::openLocalFiles(std::vector<LocalFileItem> items,
                                                      LocalFilesAction action) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  std::vector<std::string> paths;
  paths.reserve(items.size());
  co_await openFrom(fs, items, 0, paths, action);
}

std::string LocalFileSource::displayName() const {
  return i18n::t().devices.deviceTypes()[enumIndex(DeviceType::thisDevice)];
}

HistoryParty LocalFileSource::historyParty() const {
  return HistoryParty{RecentFileDirection::local, std::nullopt, displayName(),
                      DeviceType::thisDevice};
}

asio::awaitable<RootListing> LocalFileSource::loadRoots() {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  RootListing listing;
  for (const auto& root : fs.roots()) {
    FileRootDto dto{root.id, root.displayName, std::nullopt};
    dto.modifiedMs = co_await fs.rootModifiedTime(root.id);
    listing.roots.push_back(std::move(dto));
  }
  listing.canWrite = true;
  listing.deletesUseTrash = container_.read(settingsProvider).state().useTrashForDeletes;
  co_return listing;
}

asio::awaitable<FileListDto> LocalFileSource::listFolder(std::string rootId, std::string path,
                                                         CancelTokenPtr cancel) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  co_return co_await fs.listDirectory(std::move(rootId), std::move(path), cancelTestOf(cancel));
}

std::unique_ptr<EntryStream> LocalFileSource::streamTree(FileRootDto root, FileEntryDto folder,
                                                         CancelTokenPtr cancel) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  return std::make_unique<LocalTree>(
      fs.walkTree(root.id, folder.relativePath, cancelTestOf(cancel)));
}

asio::awaitable<FileContentStream> LocalFileSource::openContent(FileRootDto root,
                                                                FileEntryDto entry,
                                                                CancelTokenPtr) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  FileDownload download = co_await fs.openDownload(root.id, entry.relativePath);
  const auto length = static_cast<std::int64_t>(download.length());
  // Shared, because copies of the reader must go on with the same download and keep it alive.
  auto bytes = std::make_shared<FileDownload>(std::move(download));
  ByteReader stream = [bytes](std::span<unsigned char> into) { return bytes->read(into); };
  co_return FileContentStream{std::move(stream), length};
}

asio::awaitable<FileEntryDto> LocalFileSource::makeFolder(FileRootDto root, std::string parentPath,
                                                          std::string name) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  FileEntryDto made = co_await createFolder(fs, root.id, std::move(parentPath), std::move(name));
  co_await recordChangeHistory(container_, *this, root, made, RecentFileAction::createFolder);
  co_return made;
}

asio::awaitable<FileEntryDto> LocalFileSource::renameItem(FileRootDto root, FileEntryDto entry,
                                                          std::string newName) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  FileEntryDto renamed = co_await renameEntry(fs, root.id, entry.relativePath, std::move(newName));
  // The entry carries the new path, so the old one is passed along.
  co_await recordChangeHistory(container_, *this, root, renamed, RecentFileAction::rename,
                               entry.relativePath);
  co_return renamed;
}

asio::awaitable<DeleteEntryResponseDto> LocalFileSource::deleteItem(
    FileRootDto root, FileEntryDto entry, std::optional<std::string> permanentRetryToken) {
  // A retry token selects the permanent delete whatever the setting says, and makes deleteIn look
  // up the fingerprint kept at the refusal.
  const bool useTrash =
      !permanentRetryToken && container_.read(settingsProvider).state().useTrashForDeletes;
  co_return co_await deleteIn(std::move(root), std::move(entry),
                              useTrash ? DeleteMode::trash : DeleteMode::permanent,
                              permanentRetryToken.has_value());
}

asio::awaitable<DeleteEntryResponseDto> LocalFileSource::deleteAsAgreed(FileRootDto root,
                                                                        FileEntryDto entry,
                                                                        DeleteMode agreed) {
  co_return co_await deleteIn(std::move(root), std::move(entry), agreed, false);
}

// Deletes in the given mode and remembers a refused trash. On kTrashUnavailable the fingerprint
// seen is stored under the entry's key; a confirmed retry takes it out and hands it to deleteEntry
// as the expected one. A delete that is not such a retry first forgets an older refusal, so a
// later retry cannot pick up a stale fingerprint.
asio::awaitable<DeleteEntryResponseDto> LocalFileSource::deleteIn(FileRootDto root,
                                                                  FileEntryDto entry,
                                                                  DeleteMode mode,
                                                                  bool confirmedRetry) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  TrashService& trash = container_.read(trashServiceProvider);
  // The zero byte keeps pairs apart: root a with path bc and root ab with path c would otherwise
  // share a key.
  const std::string key = root.id + '\0' + entry.relativePath;
  DeleteFingerprint fingerprint;
  if (confirmedRetry) {
    if (auto refused = refusedTrash_.find(key); refused != refusedTrash_.end()) {
      fingerprint.expected = refused->second;
      // Taken out on use, so one refusal serves one retry.
      refusedTrash_.erase(refused);
    }
  } else {
    refusedTrash_.erase(key);
  }
  DeleteResult deleted;
  try {
    // The setting was turned off after the page asked about the trash: that answer does not
    // cover a permanent delete.
    if (mode == DeleteMode::trash &&
        !container_.read(settingsProvider).state().useTrashForDeletes) {
      // deleteEntry is not reached on this path, so the fingerprint for the handler below is taken
      // here.
      fingerprint.seen = co_await entryFingerprint(fs, root.id, entry.relativePath);
      throw FileOperationException(filecode::kTrashUnavailable);
    }
    deleted = co_await deleteEntry(fs, trash, root.id, entry.relativePath, mode, &fingerprint);
  } catch (const FileOperationException& failure) {
    if (failure.code() == filecode::kTrashUnavailable && !fingerprint.seen.empty()) {
      refusedTrash_[key] = fingerprint.seen;
    }
    throw;
  }
  // Taken from the result, not from the mode asked for.
  const RecentFileAction action =
      deleted.mode == DeleteMode::trash ? RecentFileAction::trash : RecentFileAction::delete_;
  co_await recordChangeHistory(container_, *this, root, entry, action);
  co_return DeleteEntryResponseDto{deleted.path, std::string(valueName(deleted.mode))};
}

asio::awaitable<void> LocalFileSource::openItem(FileRootDto root, FileEntryDto entry) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  // Only a path that passed the shared-root checks (containment, links, hidden pieces)
  // reaches the platform.
  auto resolve = [&fs, &entry](const SharedRoot&,
                               const OpenedRoot& opened) -> asio::awaitable<std::string> {
    const ResolvedEntry resolved = co_await resolveLocalEntry(fs, entry, opened);
    co_return resolved.localPath;
  };
  const std::string path = co_await fs.withRoot(root.id, std::move(resolve));
  bool opened = co_await openFile(path);
  // revealFile is the second try; success of either is recorded as openLocal below.
  if (!opened) opened = co_await revealFile(path);
  if (!opened) {
    throw std::filesystem::filesystem_error(kOpenFileFailedMessage,
                                            std::make_error_code(std::errc::io_error));
  }
  co_await recordFileHistory(container_, *this, root, entry, RecentFileAction::openLocal);
}

asio::awaitable<PrepareUploadResponseDto> LocalFileSource::prepareUpload(
    FileRootDto root, std::string parentPath, std::vector<UploadFileMetadataDto> files,
    std::map<std::string, std::string> conflictPolicies, std::optional<std::string> sessionId) {
  std::string id;
  // A session is carried on only if it is known and belongs to the same root. Otherwise a new id
  // is made, so callers must go on with the id in the reply.
  if (sessionId && reservations_.contains(*sessionId) && sessionRoots_.contains(*sessionId) &&
      sessionRoots_.at(*sessionId).id == root.id) {
    id = *sessionId;
  } else {
    id = generateId();
  }
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  // Targets wait here until every file is decided; reservations_ is filled only when all went
  // through.
  std::vector<std::pair<std::string, UploadTarget>> settled;
  boost::json::array conflicts;
  std::exception_ptr failure;
  try {
    for (const auto& file : files) {
      const auto policy = policyFor(conflictPolicies, file.id);
      std::optional<UploadTarget> target;
      try {
        auto resolved =
            co_await resolveUploadTarget(fs, root.id, parentPath, file.name, file.size, policy);
        target = std::move(resolved);
      } catch (const FileOperationException& error) {
        // Only a name conflict without a chosen policy is collected; another error, or a conflict
        // despite a policy, ends the whole call.
        if (error.code() != filecode::kNameConflict || policy) throw;
      }
      if (target) {
        settled.emplace_back(file.id, std::move(*target));
      } else {
        conflicts.push_back(
            toMap(UploadConflictDto{file.id, file.name, std::string(UploadConflictDto::kExists)}));
      }
    }
    // One conflict refuses the whole call: with three files of which one exists, two targets are
    // settled, the error lists the third and the temporary files of the two are deleted below.
    if (!conflicts.empty()) {
      boost::json::object details;
      details[wire::kConflicts] = std::move(conflicts);
      // The same refusal a peer sends, so the upload queue treats both sources alike.
      throw PeerApiError(std::string(wireerror::kUploadConflicts.code),
                         std::string(wireerror::kUploadConflicts.message), std::move(details));
    }
  } catch (...) {
    // Kept for later, because co_await is not allowed inside a catch handler and the clean-up has
    // to wait.
    failure = std::current_exception();
  }
  if (failure) {
    for (const auto& [fileId, target] : settled) co_await deleteTempFile(fs, target);
    std::rethrow_exception(failure);
  }

  PrepareUploadResponseDto reply;
  reply.sessionId = id;
  // From here to the end nothing is awaited, so other calls on the loop do not see a half-filled
  // session. A continued session keeps the files it already had.
  auto& session = reservations_[id];
  for (auto& [fileId, target] : settled) {
    reply.files[fileId] = PreparedUploadFileDto{fileId, target.name};
    // Shared, so that an upload in progress keeps its reservation when cancelUpload removes it
    // from the map.
    session[fileId] = std::make_shared<Reservation>(Reservation{std::move(target)});
  }
  sessionRoots_[id] = root;
  co_return reply;
}

// Streams one file into its temporary file in blocks and commits it. The caller must have set
// `receiving` on the reservation. A failure does not use the reservation up: the temporary file is
// deleted, and tempFileGone makes the next attempt settle the target anew.
asio::awaitable<FileEntryDto> LocalFileSource::receive(const ReservationPtr& reservation,
                                                       CancelTokenPtr cancel,
                                                       SendProgressCallback progress,
                                                       ByteProducer stream) {
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  Reservation& file = *reservation;
  // Two ways to stop: cancelUpload sets the flag on the reservation, the caller cancels its token.
  auto stopped = [&] { return file.canceled || (cancel && cancel->isCancelled()); };
  if (file.tempFileGone) {
    // Settled again under the name already promised; a file that appeared there meanwhile
    // is a conflict unless the first settling was a replace.
    std::optional<UploadConflictPolicy> policy;
    if (file.target.replace) policy = UploadConflictPolicy::replace;
    auto again = co_await resolveUploadTarget(fs, file.target.rootId, file.target.parentPath,
                                              file.target.name, file.target.size, policy);
    file.target = std::move(again);
    // Cleared only after the new target is in place; if settling throws, the next attempt settles
    // again.
    file.tempFileGone = false;
  }

  std::exception_ptr failure;
  std::optional<FileEntryDto> stored;
  try {
    SharedFd out = co_await openUploadTempFile(fs, file.target);
    const std::uint64_t total = static_cast<std::uint64_t>(file.target.size);
    std::vector<unsigned char> block(kLocalWriteBlockBytes);
    std::uint64_t written = 0;
    bool ended = false;
    while (!ended) {
      std::size_t filled = 0;
      while (filled < block.size()) {
        if (stopped()) fail(filecode::kCanceled);
        std::span<unsigned char> room(block.data() + filled, block.size() - filled);
        const std::size_t count = co_await stream(room);
        if (count == 0) {
          ended = true;
          break;
        }
        // With a declared size of 100 and 90 bytes gathered, 20 more make 110 and the upload fails
        // before this block is written.
        filled += count;
        // Nothing past the declared size is ever written.
        if (written + filled > total) fail(filecode::kSizeMismatch);
      }
      if (stopped()) fail(filecode::kCanceled);
      // Nothing is left when the stream ended right on a block boundary, or was empty.
      if (filled == 0) break;
      // The job holds a plain pointer into block, so the block must not be refilled before the job
      // has ended; the co_await sees to that. Its copy of the descriptor keeps the file open.
      auto job = [fd = out, data = block.data(), filled] {
        try {
          writeAll(fd->get(), data, filled);
        } catch (const std::system_error&) {
          fail(filecode::kWriteFailed);
        }
      };
      co_await onPool(fs.pool(), std::move(job));
      written += filled;
      if (progress) progress(written, total);
    }
    // Runs on the pool, since closing can block. The duplicate is closed by hand because close
    // then returns its result, which dropping the shared descriptor does not pass on.
    auto closeJob = [fd = std::move(out)]() mutable {
      // Closing reports late write errors of some volumes.
      const int raw = ::dup(fd->get());
      fd.reset();
      if (raw >= 0 && ::close(raw) != 0 && errno != EINTR) fail(filecode::kWriteFailed);
    };
    co_await onPool(fs.pool(), std::move(closeJob));
    // The last point at which a cancel counts; once commitUpload has begun, it is not looked at
    // here.
    if (stopped()) fail(filecode::kCanceled);
    auto entry = co_await commitUpload(fs, file.target);
    stored = std::move(entry);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await deleteTempFile(fs, file.target);
    file.tempFileGone = true;
    std::rethrow_exception(failure);
  }
  co_return std::move(*stored);
}

asio::awaitable<FileEntryDto> LocalFileSource::uploadContent(
    CancelTokenPtr cancel, std::string fileId, std::string, SendProgressCallback progress,
    std::string sessionId, std::int64_t, ByteProducer stream, std::string token) {
  // A copy of the pointer, as the session may vanish during the upload. The token expected below
  // is the file id, which prepareUpload put in its reply.
  ReservationPtr reservation;
  if (auto session = reservations_.find(sessionId); session != reservations_.end()) {
    if (auto found = session->second.find(fileId); found != session->second.end()) {
      reservation = found->second;
    }
  }
  // One attempt at a time: two writers would mix their bytes in one temporary file.
  if (!reservation || token != fileId || reservation->receiving) fail(filecode::kTokenInvalid);
  // Set with no wait since the test above, so a second attempt cannot slip in between.
  reservation->receiving = true;
  std::optional<FileEntryDto> stored;
  std::exception_ptr failure;
  try {
    auto entry =
        co_await receive(reservation, std::move(cancel), std::move(progress), std::move(stream));
    stored = std::move(entry);
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared after success and failure alike; otherwise a failed file could not be sent again.
  reservation->receiving = false;
  if (failure) std::rethrow_exception(failure);

  // Looked up again, because cancelUpload or a new prepareUpload may have changed the maps while
  // the bytes came in. The pointer comparison keeps a newer reservation under the same file id
  // from being removed.
  std::optional<FileRootDto> root;
  if (auto session = reservations_.find(sessionId); session != reservations_.end()) {
    if (auto found = session->second.find(fileId);
        found != session->second.end() && found->second == reservation) {
      session->second.erase(found);
    }
    if (auto known = sessionRoots_.find(sessionId); known != sessionRoots_.end()) {
      root = known->second;
    }
    if (session->second.empty()) {
      reservations_.erase(session);
      sessionRoots_.erase(sessionId);
    }
  }
  // A session cancelled while its file was being committed has no root any more: the entry is
  // still returned, but nothing is recorded. The recording is not awaited, so the result does not
  // depend on it.
  if (root) {
    recordUploadInBackground(container_, *this, co_await asio::this_coro::executor, *root, *stored);
  }
  co_return std::move(*stored);
}

asio::awaitable<void> LocalFileSource::cancelUpload(std::string sessionId) {
  auto session = reservations_.find(sessionId);
  sessionRoots_.erase(sessionId);
  if (session == reservations_.end()) co_return;
  // Moved out and erased before the first wait, so uploadContent calls arriving meanwhile find no
  // reservation.
  const auto files = std::move(session->second);
  reservations_.erase(session);
  const SharedRootFileSystem fs = fileSystemFromSettings(container_);
  for (const auto& [fileId, reservation] : files) {
    reservation->canceled = true;
    // A file being written removes its own temporary file when it sees the cancel.
    if (!reservation->receiving) co_await deleteTempFile(fs, reservation->target);
  }
}

asio::awaitable<void> LocalFileSource::recordDownload(FileRootDto root, FileEntryDto entry) {
  co_await recordFileHistory(container_, *this, root, entry, RecentFileAction::download);
}

asio::awaitable<void> LocalFileSource::recordSave(FileRootDto root, FileEntryDto entry,
                                                  std::string localPath) {
  co_await recordFileHistory(container_, *this, root, entry, RecentFileAction::save,
                             std::move(localPath));
}

asio::awaitable<OpenedFileSource> openThisDeviceSource(ProviderContainer& container) {
  auto source = std::make_shared<LocalFileSource>(container);
  RootListing listing = co_await source->loadRoots();
  // The flags are read after the roots are moved out of listing, which leaves the flags as they
  // were.
  co_return OpenedFileSource{source, std::move(listing.roots), listing.canWrite,
                             listing.deletesUseTrash};
}

}  // namespace qv
