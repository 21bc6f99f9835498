#pragma once
// The one way into the shared folders. A root is found by its id and opened; a relative
// path of the wire is checked by the path rules and then walked name by name from the
// root's open folder without ever following a link (openat with O_NOFOLLOW), so a link
// swapped in after a check cannot lead outside the root. Hidden entries (unless shown),
// reserved temporary names and the application's own data folder are never reached.
//
// Blocking calls run on the pool; everything else, the per-folder lock table included,
// lives on the app loop. Every failure is a FileOperationException.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/file_operation_error.hpp"
#include "platform/async/fifo_lock.hpp"
#include "host/file_path_rules.hpp"
#include "platform/state/provider_container.hpp"
#include "records/file_api_records.hpp"
#include "records/shared_root.hpp"

namespace qv {

namespace asio = boost::asio;

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// An open file descriptor, closed when the last holder lets go.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};
using SharedFd = std::shared_ptr<const FileDescriptor>;

// --- Platform seams ---------------------------------------------------------------------

// Hidden-attribute queries: the native channel on the host ("isFileHidden",
// "getHiddenFileNames"); no reply, an error or no handler count as not hidden.
class HiddenFileQuery {
 public:
  virtual ~HiddenFileQuery() = default;
  virtual asio::awaitable<bool> isHidden(std::string localPath) = 0;
  virtual asio::awaitable<std::set<std::string>> hiddenNames(std::string folderPath) = 0;
};
extern const Provider<HiddenFileQuery> hiddenFileQueryProvider;

// Names of one open folder in the platform's order ("." and ".." left out). Blocking; used
// on the pool only, by one thread at a time.
class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // The next name, none at the end. std::system_error when the folder cannot be read.
  virtual std::optional<std::string> nextName() = 0;
  // The next names, at most `most` and at least one unless at the end, taking only names
  // that one read of the platform gives together: a name is never held back waiting for
  // the next read. The default takes one name.
  virtual std::vector<std::string> nextNames(std::size_t most);
};
using FolderReaderFactory = std::function<std::unique_ptr<FolderReader>(const SharedFd& folder)>;
// getdents64 over a duplicate of the descriptor.
std::unique_ptr<FolderReader> readFolderNames(const SharedFd& folder);

// The application-wide table of per-folder operation chains (keys "rootId/relative").
using PathLockTable = KeyedFifoLocks;
extern const Provider<PathLockTable> pathLocksProvider;

// What a file system object works with; the empty members take the platform's own.
struct FileSystemServices {
  std::shared_ptr<HiddenFileQuery> hidden;
  std::shared_ptr<PathLockTable> locks;
  FolderReaderFactory readFolder;                       // default readFolderNames
  std::vector<std::filesystem::path> protectedFolders;  // the application's own files
  asio::thread_pool* pool = nullptr;                    // default blockingPool()
};

// --- Opened roots and resolved entries --------------------------------------------------

// A root opened for one operation. Holding it keeps the root's folder open; release()
// (or the last copy going away) lets it go.
struct OpenedRoot {
  std::string resolvedPath;  // the root folder's path with every link resolved
  SharedFd folder;           // the root folder itself
  EntryStatus status;
  void release() { folder.reset(); }
};

// A checked entry inside an opened root, reached piece by piece without following links.
struct ResolvedEntry {
  std::string relativePath;
  std::string localPath;  // resolvedPath joined with the pieces
  std::string name;       // last piece; empty for the root itself
  SharedFd parent;        // the folder holding it (the root folder for the root itself)
  SharedFd handle;        // the entry itself, opened without following links
  EntryStatus status;
};

// An opened file for the content route: `length` as the file's status gave it at open.
class FileDownload {
 public:
  FileDownload(std::uint64_t length, std::string mimeType, SharedFd file, OpenedRoot root,
               asio::thread_pool* pool);
  std::uint64_t length() const { return length_; }
  const std::string& mimeType() const { return mimeType_; }
  // Reads the next bytes (at most what is left of `length`) on the pool; 0 at the end.
  // A file that ended early throws std::runtime_error; the root is released at the end
  // or on a failure.
  asio::awaitable<std::size_t> read(std::span<unsigned char> into);
  // Reads the next bytes on the calling thread, only as far as the page cache already holds
  // them, so it never waits on the disk; 0 when it could read none (then `read` does it).
  // Not for a file's first read, which may update its access time.
  std::size_t readCached(std::span<unsigned char> into);
  std::uint64_t remaining() const { return length_ - offset_; }

 private:
  // Closes the file and releases the root: at the end or on a failure.
  void finish();
  // Counts bytes read; the end finishes.
  void advance(std::size_t got);

  std::uint64_t length_;
  std::string mimeType_;
  SharedFd file_;
  OpenedRoot root_;
  asio::thread_pool* pool_;
  std::uint64_t offset_ = 0;
};

// Asked before each entry (and each folder of a walk); true stops the operation early.
using CancelTest = std::function<bool()>;

// One child of a folder as the reader saw it.
struct FolderChild {
  std::string name;
  EntryStatus status;
  std::chrono::steady_clock::time_point arrived;  // when the reader had it ready
};

// The served children of one folder in the listing's order. Each entry's JSON text is
// written on the loop as its children arrive, while the pool reads the next ones; a reply
// then only copies the texts in order.
class FolderListing {
 public:
  FolderListing() = default;
  // Moves keep the children where they are; a copy would point into the original.
  FolderListing(FolderListing&&) = default;
  FolderListing& operator=(FolderListing&&) = default;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  std::size_t size() const { return order_.size(); }
  bool truncated() const { return truncated_; }
  FileEntryDto entry(std::size_t index) const;
  // The JSON text of entry(index); only for a listing read with its texts.
  std::string_view entryText(std::size_t index) const;
  FileListDto toDto() const;

 private:
  friend class SharedRootFileSystem;
  struct Listed {
    const FolderChild* child;
    std::uint64_t sortKey;  // the first bytes of the lower-cased name, for a quick sort
    std::uint32_t textChunk;
    std::uint32_t textOffset;
    std::uint32_t textLength;
  };
  std::string rootId_;
  std::string relative_;
  std::vector<std::vector<FolderChild>> batches_;  // as read; only `order_` points into them
  std::vector<Listed> order_;
  // The entries' JSON texts in the order they were read, in chunks of about 64 KiB: a new
  // chunk is begun instead of growing one, so no text is copied and no large buffer is
  // taken fresh from the system for every listing.
  std::vector<std::string> texts_;
  bool truncated_ = false;
};

class TreeWalk;

class SharedRootFileSystem {
 public:
  using RootsSource = std::function<std::vector<SharedRoot>()>;

  SharedRootFileSystem(RootsSource roots, bool showHiddenFiles, FileSystemServices services);

  std::vector<SharedRoot> roots() const { return roots_(); }
  bool showHiddenFiles() const { return showHiddenFiles_; }
  const FileSystemServices& services() const { return services_; }
  asio::thread_pool& pool() const { return *services_.pool; }

  // The first root with that id; `kRootUnavailable` when none.
  SharedRoot findRoot(const std::string& rootId) const;
  // The root's folder must be a folder and not a link; every failure is `kRootUnavailable`.
  asio::awaitable<OpenedRoot> openRoot(const SharedRoot& root) const;
  // Runs `op(root, opened)` (an awaitable); platform errors (std::system_error,
  // std::filesystem::filesystem_error) from it become `kEntryUnavailable`.
  template <class Op>
  auto withRoot(const std::string& rootId, Op op) const
      -> decltype(op(std::declval<const SharedRoot&>(), std::declval<const OpenedRoot&>()));

  // Checks (hidden pieces on the loop, then links, kind and containment on the pool) and
  // opens the entry; `kEntryUnavailable` on any failure.
  asio::awaitable<ResolvedEntry> resolveEntry(EntryKind expected, std::string relative,
                                              const OpenedRoot& root) const;
  asio::awaitable<ResolvedEntry> resolveFolder(const OpenedRoot& root, std::string relative) const;
  // openRoot and resolveFolder in one trip to the pool (the hidden pieces checked before it,
  // on the loop), for the steps of an upload that each need the folder once: a folder of
  // small files spends more time on trips than on bytes. Blocking `then(root, folder)` runs
  // in the same trip and its result is answered with the opened pair.
  template <class Then>
  auto withFolderNow(const SharedRoot& root, std::string relative, Then then) const
      -> asio::awaitable<
          std::tuple<OpenedRoot, ResolvedEntry,
                     std::invoke_result_t<Then&, const OpenedRoot&, const ResolvedEntry&>>>;
  // `kEntryUnavailable` when a piece of the path is hidden and hidden files are not shown.
  asio::awaitable<void> ensureNotHidden(const OpenedRoot& root, std::string relative) const;
  // Names carrying the hidden attribute in that folder (empty when hidden files are shown).
  asio::awaitable<std::set<std::string>> hiddenFileNames(std::string folderPath) const;
  // Whether `status` names the application's own data (never served, never changed).
  bool isProtected(const EntryStatus& status) const;

  // Runs `action()` (an awaitable) after every operation queued earlier on that folder of
  // that root; an invalid folder path fails with `kEntryUnavailable` before queueing.
  template <class Action>
  auto withPathLock(const std::string& rootId, std::string_view folderPath, Action action) const
      -> decltype(action());

  // The blocking parts of openRoot and resolveEntry, for withFolderNow.
  OpenedRoot openRootNow(const SharedRoot& root) const;
  ResolvedEntry descendNow(const OpenedRoot& root, const std::string& relative,
                           EntryKind expected) const;

  // Read operations (also used by the "This Device" source).
  asio::awaitable<std::optional<std::int64_t>> rootModifiedTime(std::string rootId) const;
  asio::awaitable<FileListDto> listDirectory(std::string rootId, std::string path,
                                             CancelTest cancel = {}) const;
  // The same listing, for a reply written entry by entry; with `withTexts`, each entry's
  // JSON text is written while the folder is still being read (`FolderListing::entryText`).
  asio::awaitable<FolderListing> readListing(std::string rootId, std::string path,
                                             CancelTest cancel = {}, bool withTexts = true) const;
  // Opens the walk; its failures (root, path) come from the first next().
  std::unique_ptr<TreeWalk> walkTree(std::string rootId, std::string path,
                                     CancelTest cancel = {}) const;
  asio::awaitable<FileDownload> openDownload(std::string rootId, std::string path) const;

  // Deletes upload leftovers older than a day in every root; never fails.
  asio::awaitable<void> cleanupStaleUploads() const;

 private:
  RootsSource roots_;
  bool showHiddenFiles_;
  FileSystemServices services_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> protectedIds_;
  std::vector<std::string> protectedPaths_;
};

// Breadth-first walk of every file below a folder; pulled in batches by its reader, so the
// tree is never held in memory.
class TreeWalk {
 public:
  virtual ~TreeWalk() = default;
  // The next files found, none when the walk is complete. Throws FileOperationException
  // (or another error) when it fails.
  virtual asio::awaitable<std::optional<std::vector<FileEntryDto>>> next() = 0;
};

// The services of the file systems made from the settings; the default takes the hidden
// query, the lock table, readdir, the application's data folder and the blocking pool.
extern const Provider<FileSystemServices> fileSystemServicesProvider;

// Over the current settings: roots read afresh at each lookup, showHiddenFiles as now.
SharedRootFileSystem fileSystemFromSettings(ProviderContainer& container);

// Rethrows the current exception as FileOperationException when it is a platform
// file-system error (`kEntryUnavailable`); anything else passes unchanged.
[[noreturn]] void rethrowAsEntryUnavailable();

namespace detail {
template <class A>
struct AwaitableValue;
template <class T>
struct AwaitableValue<asio::awaitable<T>> {
  using type = T;
};
}  // namespace detail

template <class Op>
auto SharedRootFileSystem::withRoot(const std::string& rootId, Op op) const
    -> decltype(op(std::declval<const SharedRoot&>(), std::declval<const OpenedRoot&>())) {
  using Result = typename detail::AwaitableValue<decltype(op(
      std::declval<const SharedRoot&>(), std::declval<const OpenedRoot&>()))>::type;
  const SharedRoot root = findRoot(rootId);
  OpenedRoot opened = co_await openRoot(root);
  try {
    if constexpr (std::is_void_v<Result>) {
      co_await op(root, opened);
    } else {
      co_return co_await op(root, opened);
    }
  } catch (const FileOperationException&) {
    throw;
  } catch (...) {
    rethrowAsEntryUnavailable();
  }
}

template <class Then>
auto SharedRootFileSystem::withFolderNow(const SharedRoot& root, std::string relative,
                                         Then then) const
    -> asio::awaitable<
        std::tuple<OpenedRoot, ResolvedEntry,
                   std::invoke_result_t<Then&, const OpenedRoot&, const ResolvedEntry&>>> {
  std::string checked = normalizeRelativePath(relative, true);
  // The hidden pieces first, below the root's own path: they name the same entries as below
  // its resolved one, and nothing is touched before they passed.
  OpenedRoot unresolved;
  unresolved.resolvedPath = root.localPath;
  co_await ensureNotHidden(unresolved, checked);
  auto job = [this, root, checked, then = std::move(then)]() mutable {
    OpenedRoot opened = openRootNow(root);
    ResolvedEntry folder = descendNow(opened, checked, EntryKind::folder);
    auto result = then(std::as_const(opened), std::as_const(folder));
    return std::make_tuple(std::move(opened), std::move(folder), std::move(result));
  };
  co_return co_await onPool(pool(), std::move(job));
}

template <class Action>
auto SharedRootFileSystem::withPathLock(const std::string& rootId, std::string_view folderPath,
                                        Action action) const -> decltype(action()) {
  std::string key = rootId + "/" + normalizeRelativePath(folderPath, true);
  using Result = typename detail::AwaitableValue<decltype(action())>::type;
  PathLockTable::Turn turn = co_await services_.locks->acquire(std::move(key));
  if constexpr (std::is_void_v<Result>) {
    co_await action();
  } else {
    co_return co_await action();
  }
}

}  // namespace qv
