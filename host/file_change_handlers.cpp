/*
 * Creates, renames and deletes entries in the shared roots, and answers the POST routes that ask
 * for it. Each handler first runs passChangeChecks, then starts an operation that takes a path
 * lock, opens the root and does its blocking system calls as jobs on the pool, by name against an
 * already opened folder. File errors travel as FileOperationException and become the reply; a
 * success is recorded in the history before it is answered. Deleting adds a second round: when the
 * trash can't be used, the client gets a token tied to the item's fingerprint, and sending it back
 * permits a permanent deletion. Those tokens live in FileChangeState, which the delete handler and
 * the registered sweep share.
 */
#include "host/file_change_handlers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/transfer_log.hpp"
#include "host/upload_target.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/protocol/routes.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/native_channel.hpp"
#include "records/native_services.hpp"

namespace qv {

namespace {

// The process umask still applies to this in mkdirat: with a umask of 077 a new folder ends up as
// 0700.
constexpr mode_t kFolderMode = 0755;

// Failures with a known wire code leave through here; the handlers catch this exception type and
// turn its code into the reply.
[[noreturn]] void fail(std::string_view code) {
  throw FileOperationException(code);
}

// For system calls that have just failed. The std::system_error still has to pass through
// mapFileSystemError before it reaches a handler, because the handlers catch
// FileOperationException.
[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Folds A to Z and leaves other bytes alone, so UTF-8 text stays intact, but names that differ
// only in the case of an accented letter do not compare equal.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "a/b/c.txt" gives "a/b"; a name without a slash gives the empty string, which stands for the
// root itself.
std::string parentOf(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// The counterpart of parentOf: "a/b/c.txt" gives "c.txt", and a path without a slash is returned
// whole.
std::string lastPiece(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// The check for a trailing slash keeps a folder of "/" from giving "//name".
std::string joinLocal(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// Removes `name` from the open folder: a folder with everything in it, anything else
// (links included) as the entry itself. Never opens what a link points to.
void removeTree(int folder, const std::string& name) {
  // AT_SYMLINK_NOFOLLOW makes a link report itself, so a link to a folder takes the unlinkat
  // branch below and its target's contents stay untouched.
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throwErrno("fstatat");
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(folder, name.c_str(), 0) != 0) throwErrno("unlinkat");
    return;
  }
  // O_NOFOLLOW repeats the link rule at the open: if the folder was replaced by a link after the
  // fstatat, this fails instead of descending into the target.
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throwErrno("openat");
  FileDescriptor child(fd);
  // A second descriptor for the listing, because fdopendir takes over the one it is given and
  // closedir closes it, while fd is still needed to remove the children by name.
  const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) throwErrno("openat");
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    throwErrno("fdopendir");
  }
  // The names are collected before anything is removed, so the folder does not change under
  // readdir, and the listing's descriptor is closed before the recursion goes deeper.
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string childName = entry->d_name;
    if (childName != "." && childName != "..") names.push_back(std::move(childName));
  }
  // Saved before closedir, which may overwrite it.
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) throw std::system_error(readError, std::generic_category(), "readdir");
  // Children go first because AT_REMOVEDIR succeeds only on an empty folder. An exception here
  // stops the walk, and what was removed up to then stays removed.
  for (const auto& childName : names) removeTree(fd, childName);
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) throwErrno("unlinkat");
}

// The item fingerprint of `name` in the open folder; `kEntryUnavailable` unless it is a
// file or a folder.
std::string fingerprintAt(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    fail(filecode::kEntryUnavailable);
  }
  // Links, sockets and devices are refused with the same code as a missing name.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) fail(filecode::kEntryUnavailable);
  // Seconds are widened to 64 bits before the multiplication; nanoseconds are cut to whole
  // microseconds, so 1,999 ns counts as 1.
  const std::int64_t micros = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000 +
                              static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1000;
  return itemFingerprint(S_ISDIR(st.st_mode), static_cast<std::int64_t>(st.st_size), micros);
}

// The item `relative` inside the opened root: its folder, checked and opened without
// following links, and its own status; only files and folders pass.
struct LocatedItem {
  // Holds the opened folder. Later jobs work on `name` relative to its handle, so they act in the
  // folder that was checked even if its path has since been renamed.
  ResolvedEntry folder;
  std::string name;
  EntryStatus status;
};

// The common first step of renaming, deleting and fingerprinting. A missing name, a link, a
// protected item and a failed status call all end in kEntryUnavailable, so the reply does not tell
// them apart.
asio::awaitable<LocatedItem> locateItem(const SharedRootFileSystem& fs, const OpenedRoot& opened,
                                        const std::string& relative) {
  LocatedItem item;
  item.folder = co_await fs.resolveFolder(opened, parentOf(relative));
  item.name = lastPiece(relative);
  // The status call can block, so it runs on the pool. The job has its own copies of the handle
  // and the name.
  auto job = [fd = item.folder.handle, name = item.name] { return entryStatusAt(fd->get(), name); };
  try {
    item.status = co_await onPool(fs.pool(), std::move(job));
  } catch (const std::system_error&) {
    fail(filecode::kEntryUnavailable);
  }
  // A missing name arrives here as a status of kind notFound, not as an exception.
  if (item.status.kind != EntryKind::file && item.status.kind != EntryKind::folder) {
    fail(filecode::kEntryUnavailable);
  }
  if (fs.isProtected(item.status)) fail(filecode::kEntryUnavailable);
  co_await fs.ensureNotHidden(opened, relative);
  co_return item;
}

}  // namespace

asio::awaitable<bool> TrashService::moveToTrash(std::string localPath) {
  co_return co_await callMoveToTrash(std::move(localPath));
}

const Provider<TrashService> trashServiceProvider{
    "trashServiceProvider", [](ProviderContainer&) { return std::make_shared<TrashService>(); }};

// True only if the native side answers success with the bool true. A missing method, no reply, an
// error reply or a value of another type gives false, which deleteEntry reports as
// kTrashUnavailable.
asio::awaitable<bool> callMoveToTrash(std::string localPath) {
  channel::EncodableMap arguments{
      {channel::EncodableValue("path"), channel::EncodableValue(localPath)}};
  std::optional<channel::MethodResponse> reply;
  try {
    reply = co_await invokeNativeMethodWithin("moveToTrash", channel::EncodableValue(arguments),
                                              std::nullopt);
  } catch (const NativeMethodMissingError&) {
    co_return false;
  }
  if (!reply || reply->kind != channel::MethodResponse::Kind::success) co_return false;
  // std::get_if needs the variant type itself, hence the cast; it gives null when the reply holds
  // something other than a bool.
  const bool* done =
      std::get_if<bool>(static_cast<const channel::EncodableVariant*>(&reply->value));
  co_return done&&* done;
}

// Two items count as the same when kind, size and modification time agree. A folder of 4096 bytes
// modified at 1700000000.5 s gives "directory:4096:1700000000500000". handleDelete reads the kind
// back from the prefix, so the format must change in both places.
std::string itemFingerprint(bool isFolder, std::int64_t sizeBytes, std::int64_t modifiedMicros) {
  return std::string(isFolder ? "directory" : "file") + ":" + std::to_string(sizeBytes) + ":" +
         std::to_string(modifiedMicros);
}

// Nested from the outside in: path lock, opened root, parent folder, pool job. The lambdas refer
// to the parameters, which live in this coroutine's frame and so last until the awaits below have
// finished.
asio::awaitable<FileEntryDto> createFolder(const SharedRootFileSystem& fs, std::string rootId,
                                           std::string parentPath, std::string name) {
  auto action = [&]() -> asio::awaitable<FileEntryDto> {
    validateFileName(name);
    auto op = [&](const SharedRoot& root,
                  const OpenedRoot& opened) -> asio::awaitable<FileEntryDto> {
      ResolvedEntry parent = co_await fs.resolveFolder(opened, parentPath);
      auto job = [fd = parent.handle, name] {
        // Gives the conflict for a name that is already there; the EEXIST case below covers an
        // entry that appears between this look and mkdirat.
        if (entryStatusAt(fd->get(), name).kind != EntryKind::notFound) {
          fail(filecode::kNameConflict);
        }
        if (::mkdirat(fd->get(), name.c_str(), kFolderMode) != 0) {
          if (errno == EEXIST) fail(filecode::kNameConflict);
          throw mapFileSystemError(errno);
        }
        try {
          // The status is read back so that the returned entry describes the folder as it is on
          // disk.
          return entryStatusAt(fd->get(), name);
        } catch (const std::system_error& error) {
          throw mapFileSystemError(error);
        }
      };
      const EntryStatus status = co_await onPool(fs.pool(), std::move(job));
      co_return describeEntry(root.id, normalizeRelativePath(parentPath, true), name, status);
    };
    co_return co_await fs.withRoot(rootId, op);
  };
  co_return co_await fs.withPathLock(rootId, parentPath, action);
}

// The item is located before the names are compared, so renaming a missing or hidden item fails
// even when the new name equals the old one. The lock covers the parent folder, where both names
// live.
asio::awaitable<FileEntryDto> renameEntry(const SharedRootFileSystem& fs, std::string rootId,
                                          std::string path, std::string newName) {
  const std::string relative = normalizeRelativePath(path, false);
  const std::string parent = parentOf(relative);
  const std::string oldName = lastPiece(relative);
  auto action = [&]() -> asio::awaitable<FileEntryDto> {
    validateFileName(newName);
    auto op = [&](const SharedRoot& root,
                  const OpenedRoot& opened) -> asio::awaitable<FileEntryDto> {
      LocatedItem item = co_await locateItem(fs, opened, relative);
      // Nothing to do on disk. Without this exit an unchanged name would count as a case-only
      // change of the item itself and go through the transit name for no gain.
      if (newName == oldName) co_return describeEntry(root.id, parent, newName, item.status);
      // "Photo.JPG" to "photo.jpg" is case-only; "a.txt" to "b.txt" is not.
      const bool caseOnly = asciiLower(newName) == asciiLower(oldName);
      // oldName and newName are taken by reference: they belong to the outer coroutine, which
      // stays suspended until the job is done.
      auto job = [fd = item.folder.handle, &oldName, &newName, caseOnly, seen = item.status] {
        const int folder = fd->get();
        try {
          const EntryStatus existing = entryStatusAt(folder, newName);
          // On a case-insensitive volume the new spelling names the item itself; anything
          // else under that name is another item and is never overwritten.
          const bool isSelf = existing.kind != EntryKind::notFound &&
                              existing.device == seen.device && existing.inode == seen.inode;
          // With "Photo.JPG" to "photo.jpg", a different inode under the new name is a conflict,
          // the same inode may proceed, and notFound, as on a case-sensitive volume, leads to the
          // plain rename.
          if (existing.kind != EntryKind::notFound && !(caseOnly && isSelf)) {
            fail(filecode::kNameConflict);
          }
          if (caseOnly && isSelf) {
            // Goes through a temporary name because the new spelling already resolves to the item
            // itself, so a direct rename with RENAME_NOREPLACE could be refused as existing.
            const std::string transit = std::string(kRenameTransitPrefix) + uniqueTempSuffix();
            if (::renameat2(folder, oldName.c_str(), folder, transit.c_str(), RENAME_NOREPLACE) !=
                0) {
              throwErrno("renameat2");
            }
            if (::renameat2(folder, transit.c_str(), folder, newName.c_str(), RENAME_NOREPLACE) !=
                0) {
              // Kept before the rename back to the old name, which may overwrite errno; the error
              // reported is that of the failed second step.
              const int error = errno;
              ::renameat(folder, transit.c_str(), folder, oldName.c_str());
              throw std::system_error(error, std::generic_category(), "renameat2");
            }
          } else if (::renameat2(folder, oldName.c_str(), folder, newName.c_str(),
                                 RENAME_NOREPLACE) != 0) {
            // RENAME_NOREPLACE lets the kernel decide in one step, so an entry created after the
            // check above is reported as a conflict and not overwritten.
            if (errno == EEXIST) fail(filecode::kNameConflict);
            throwErrno("renameat2");
          }
          return entryStatusAt(folder, newName);
        } catch (const std::system_error& error) {
          throw mapFileSystemError(error);
        }
      };
      const EntryStatus status = co_await onPool(fs.pool(), std::move(job));
      co_return describeEntry(root.id, parent, newName, status);
    };
    co_return co_await fs.withRoot(rootId, op);
  };
  co_return co_await fs.withPathLock(rootId, parent, action);
}

// `fingerprint` is both input and output and may be null. If `expected` is set, the item must
// still match it; `seen` receives the current value whether or not there is an expectation.
asio::awaitable<DeleteResult> deleteEntry(const SharedRootFileSystem& fs, TrashService& trash,
                                          std::string rootId, std::string path, DeleteMode mode,
                                          DeleteFingerprint* fingerprint) {
  const std::string relative = normalizeRelativePath(path, false);
  const std::string parent = parentOf(relative);
  auto action = [&]() -> asio::awaitable<DeleteResult> {
    auto op = [&](const SharedRoot&, const OpenedRoot& opened) -> asio::awaitable<DeleteResult> {
      LocatedItem item = co_await locateItem(fs, opened, relative);
      if (fingerprint != nullptr) {
        auto job = [fd = item.folder.handle, name = item.name] {
          return fingerprintAt(fd->get(), name);
        };
        // Stored before anything is removed, so the caller still has it when the trash refuses the
        // item, and knows the item's kind after it is gone.
        fingerprint->seen = co_await onPool(fs.pool(), std::move(job));
        // If "file:10:5000000" was confirmed and the file has since grown to 12 bytes, the texts
        // differ and nothing is deleted.
        if (fingerprint->expected && *fingerprint->expected != fingerprint->seen) {
          throw ItemChangedError();
        }
      }
      if (mode == DeleteMode::trash) {
        // The native call takes a path, unlike the permanent branch, which works through the open
        // folder handle.
        std::string local = joinLocal(item.folder.localPath, item.name);
        const bool moved = co_await trash.moveToTrash(std::move(local));
        // A refusal is an error and does not fall through to permanent deletion; that takes a new
        // request with a retry token.
        if (!moved) fail(filecode::kTrashUnavailable);
      } else {
        auto job = [fd = item.folder.handle, name = item.name] {
          try {
            removeTree(fd->get(), name);
          } catch (const std::system_error& error) {
            // Converted here because handleDelete catches FileOperationException and not
            // std::system_error.
            throw mapFileSystemError(error);
          }
        };
        co_await onPool(fs.pool(), std::move(job));
      }
      co_return DeleteResult{relative, mode};
    };
    co_return co_await fs.withRoot(rootId, op);
  };
  co_return co_await fs.withPathLock(rootId, parent, action);
}

// Only reads, so it takes no path lock. handleDelete uses it when it refuses before trying a
// deletion but still needs a fingerprint for the token.
asio::awaitable<std::string> entryFingerprint(const SharedRootFileSystem& fs, std::string rootId,
                                              std::string path) {
  const std::string relative = normalizeRelativePath(path, false);
  auto op = [&](const SharedRoot&, const OpenedRoot& opened) -> asio::awaitable<std::string> {
    LocatedItem item = co_await locateItem(fs, opened, relative);
    auto job = [fd = item.folder.handle, name = item.name] {
      return fingerprintAt(fd->get(), name);
    };
    co_return co_await onPool(fs.pool(), std::move(job));
  };
  co_return co_await fs.withRoot(rootId, op);
}

// --- Retry tokens ------------------------------------------------------------------------

std::string DeleteRetryTokens::issue(std::string pairId, std::string rootId, std::string path,
                                     std::string fingerprint, DateTime now) {
  // The token is just a key; what it permits is kept on this side, so the handler can compare
  // pair, root, path and fingerprint with the next request.
  std::string token = generateId();
  tokens_[token] = DeleteRetryToken{
      std::move(pairId), std::move(rootId), std::move(path), std::move(fingerprint),
      DateTime::fromMicroseconds(now.microsecondsSinceEpoch() + kLifetimeMicros, true)};
  return token;
}

// Taking a token uses it up, even if the caller then rejects it as expired or as meant for another
// item. The value is moved out before the erase destroys the stored one.
std::optional<DeleteRetryToken> DeleteRetryTokens::take(const std::string& token) {
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  DeleteRetryToken stored = std::move(it->second);
  tokens_.erase(it);
  return stored;
}

// A token whose expiry equals `now` is kept, which matches the comparison in handleDelete.
void DeleteRetryTokens::sweep(DateTime now) {
  std::erase_if(tokens_, [&](const auto& item) { return item.second.expiresAt < now; });
}

const Provider<FileChangeState> fileChangeStateProvider{
    "fileChangeStateProvider",
    [](ProviderContainer&) { return std::make_shared<FileChangeState>(); }};

// --- Handlers ----------------------------------------------------------------------------

namespace {

// What a handler works with once its checks have passed: the parsed request and the device that
// sent it.
template <class T>
struct CheckedBody {
  T body;
  FavoriteDevice device;
};

// Platform, (optionally) the sweep, the JSON body, the pair with the write right and the
// mutation limiter; the reply is sent when a check fails.
template <class T>
asio::awaitable<std::optional<CheckedBody<T>>> passChangeChecks(FileApiHandlers& handlers,
                                                                http::Request& request,
                                                                http::Response& response,
                                                                bool sweep) {
  // Each failed check fills `refusal`, so there is a single place that sends it, and the result
  // stays empty exactly when a refusal was sent.
  std::optional<ErrorReply> refusal;
  std::optional<CheckedBody<T>> checked;
  if (sweep) handlers.sweepExpired();
  JsonBodyResult<T> body = co_await handlers.template readJsonBody<T>(request);
  if (auto* error = std::get_if<ErrorReply>(&body)) {
    refusal = std::move(*error);
  } else {
    T value = std::move(std::get<T>(body));
    PairCheckResult pair = handlers.checkPair(request, value.pairId, true, true);
    if (auto* pairError = std::get_if<ErrorReply>(&pair)) {
      // The limiter comes last, so a request with an unreadable body or a refused pair does not
      // use up one of its permits.
      refusal = std::move(*pairError);
    } else if (!handlers.mutationLimiter().tryAcquire(FileApiHandlers::clientAddress(request))) {
      refusal = FileApiHandlers::tooManyRequestsResponse();
    } else {
      checked = CheckedBody<T>{std::move(value), std::get<FavoriteDevice>(pair)};
    }
  }
  if (refusal) co_await sendError(response, std::move(*refusal));
  co_return checked;
}

// Runs a file operation; when it fails with a file error, that error is the reply and
// nothing is answered.
template <class T>
asio::awaitable<std::optional<T>> runOrReply(http::Response& response, asio::awaitable<T> operation,
                                             std::string_view what, std::string path) {
  // co_await is not allowed inside a catch block, so the error is kept here and sent after it.
  std::optional<ErrorReply> error;
  try {
    // An asio awaitable starts running when it is awaited, not when it is created, so everything
    // the operation throws is raised inside this try.
    co_return co_await std::move(operation);
  } catch (const FileOperationException& failure) {
    logTransferFailure(what, path, failure);
    error = fileErrorStatus(failure.code());
  }
  co_await sendError(response, std::move(*error));
  co_return std::nullopt;
}

// Runs a change whose result is an entry; on success records it in the history (with the
// entry's old path when given) and answers the entry, on a file error answers that.
asio::awaitable<void> answerChange(FileApiHandlers& handlers, http::Response& response,
                                   asio::awaitable<FileEntryDto> operation, RecentFileAction kind,
                                   const FavoriteDevice& device, const std::string& rootId,
                                   std::string_view what, std::string path,
                                   const std::string* oldRelativePath = nullptr) {
  // An empty result means runOrReply has already answered, so nothing more may be sent.
  const std::optional<FileEntryDto> entry =
      co_await runOrReply(response, std::move(operation), what, std::move(path));
  if (!entry) co_return;
  IncomingAction action;
  action.action = kind;
  // Path and name come from the resulting entry and not from the request, so after a rename this
  // is the new path; the old one is added below.
  action.relativePath = entry->relativePath;
  action.fileName = entry->name;
  action.device = device;
  action.rootId = rootId;
  action.isFolder = entry->kind == FileEntryKind::directory;
  if (oldRelativePath) action.oldRelativePath = *oldRelativePath;
  co_await handlers.recordHistory(std::move(action));
  co_await sendRecord(response, 200, *entry);
}

}  // namespace

asio::awaitable<void> handleCreateFolder(FileApiHandlers& handlers, http::Request& request,
                                         http::Response& response) {
  auto checked =
      co_await passChangeChecks<CreateFolderRequestDto>(handlers, request, response, false);
  if (!checked) co_return;
  const CreateFolderRequestDto& body = checked->body;
  const SharedRootFileSystem fs = handlers.fileSystem();
  // The operation keeps a reference to `fs` and first runs inside answerChange, so `fs` must stay
  // alive in this frame until that await returns.
  auto operation = createFolder(fs, body.rootId, body.parentPath, body.name);
  co_await answerChange(handlers, response, std::move(operation), RecentFileAction::createFolder,
                        checked->device, body.rootId, "Creating a folder",
                        joinRelativePath(body.parentPath, body.name));
}

asio::awaitable<void> handleRename(FileApiHandlers& handlers, http::Request& request,
                                   http::Response& response) {
  auto checked =
      co_await passChangeChecks<RenameEntryRequestDto>(handlers, request, response, false);
  if (!checked) co_return;
  const RenameEntryRequestDto& body = checked->body;
  const SharedRootFileSystem fs = handlers.fileSystem();
  auto operation = renameEntry(fs, body.rootId, body.path, body.newName);
  // The old path is passed twice: once as text for the failure log, once by pointer for the
  // history.
  co_await answerChange(handlers, response, std::move(operation), RecentFileAction::rename,
                        checked->device, body.rootId, "Renaming", body.path, &body.path);
}

// Has three outcomes: deleted, refused, or answered with a retry token. The token comes when the
// trash fails or is switched off although the client asked for it; the same request sent again
// with that token deletes permanently.
asio::awaitable<void> handleDelete(FileApiHandlers& handlers, http::Request& request,
                                   http::Response& response) {
  auto checked =
      co_await passChangeChecks<DeleteEntryRequestDto>(handlers, request, response, true);
  if (!checked) co_return;
  const DeleteEntryRequestDto& body = checked->body;
  DeleteRetryTokens& tokens = handlers.container().read(fileChangeStateProvider).retryTokens;
  const SharedRootFileSystem fs = handlers.fileSystem();
  DeleteMode mode = handlers.deletesUseTrash() ? DeleteMode::trash : DeleteMode::permanent;
  std::optional<DeleteRetryToken> stored;
  if (body.permanentRetryToken) {
    // Expiry is checked here as well as in the sweep, because the sweep ran before the body was
    // read. Pair, root and path must equal those of the request the token was issued for.
    stored = tokens.take(*body.permanentRetryToken);
    if (!stored || stored->expiresAt < handlers.now() || stored->pairId != body.pairId ||
        stored->rootId != body.rootId || stored->path != body.path) {
      co_await sendError(response, jsonError(wireerror::kRetryTokenInvalid));
      co_return;
    }
    mode = DeleteMode::permanent;
  }
  // Checked under the same lock as the deletion: an upload committed over the item meanwhile
  // makes it another item, which nobody confirmed.
  DeleteFingerprint fingerprint;
  if (stored) fingerprint.expected = stored->fingerprint;
  // The user agreed to the trash; deleting permanently instead needs the second question.
  const bool trashRefused = !stored && mode == DeleteMode::permanent && body.mode &&
                            *body.mode == valueName(DeleteMode::trash);
  std::optional<ErrorReply> error;
  DeleteResult result;
  try {
    if (trashRefused) {
      // The token issued below is bound to this value, so it has to be read before the refusal is
      // raised.
      fingerprint.seen = co_await entryFingerprint(fs, body.rootId, body.path);
      fail(filecode::kTrashUnavailable);
    }
    TrashService& trash = handlers.container().read(trashServiceProvider);
    result = co_await deleteEntry(fs, trash, body.rootId, body.path, mode, &fingerprint);
  } catch (const ItemChangedError&) {
    error = jsonError(wireerror::kItemChanged);
  } catch (const FileOperationException& failure) {
    if (failure.code() == filecode::kTrashUnavailable) {
      // fingerprint.seen was set either by entryFingerprint above or by deleteEntry before it
      // tried the trash.
      const std::string token =
          tokens.issue(body.pairId, body.rootId, body.path, fingerprint.seen, handlers.now());
      ErrorReply reply = fileErrorStatus(filecode::kTrashUnavailable);
      reply.details[wire::kPermanentRetryToken] = token;
      error = std::move(reply);
    } else {
      logTransferFailure("Deleting", body.path, failure);
      error = fileErrorStatus(failure.code());
    }
  }
  if (error) {
    co_await sendError(response, std::move(*error));
    co_return;
  }
  IncomingAction action;
  action.action = mode == DeleteMode::trash ? RecentFileAction::trash : RecentFileAction::delete_;
  action.relativePath = body.path;
  action.fileName = lastPiece(body.path);
  action.device = checked->device;
  action.rootId = body.rootId;
  // The item is gone by now, so its kind is read from the fingerprint taken before the deletion.
  action.isFolder = fingerprint.seen.starts_with("directory:");
  co_await handlers.recordHistory(std::move(action));
  DeleteEntryResponseDto reply{result.path, std::string(valueName(result.mode))};
  co_await sendRecord(response, 200, reply);
}

// registerFileRoutes binds the routes it finds when it runs, so this has to be called before it.
void installFileChangeRoutes(FileApiHandlers& handlers) {
  handlers.addRoute({"POST", std::string(route::kCreateFolder), &handleCreateFolder});
  handlers.addRoute({"POST", std::string(route::kRenameEntry), &handleRename});
  handlers.addRoute({"POST", std::string(route::kDeleteEntry), &handleDelete});
  // The sweep keeps a reference to this state, which therefore has to outlive the registered
  // callback.
  FileChangeState& state = handlers.container().read(fileChangeStateProvider);
  handlers.addSweep([&state](DateTime now) { state.retryTokens.sweep(now); });
}

}  // namespace qv
