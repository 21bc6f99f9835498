#include "host/shared_root_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <random>
#include <system_error>

#include "platform/async/app_loop.hpp"
#include "platform/logger/logger.hpp"
#include "platform/prefs/app_folders.hpp"
#include "platform/text/utf8.hpp"
#include "records/native_channel.hpp"
#include "records/settings_notifier.hpp"

namespace qv {

namespace {

// A folder listing stops at this many entries, after this long, or after a stall this long.
constexpr std::size_t kListEntryLimit = 2000;
constexpr std::chrono::seconds kListTimeLimit{5};
constexpr std::chrono::seconds kListStallLimit{5};
// Children read ahead of the consumer (each a name and a status): bounds a walk's memory.
constexpr std::size_t kChildQueueCapacity = 4096;
// At most this many children are handed to the app loop at once.
constexpr std::size_t kChildBatch = 512;
// Names are stat-ed in groups of at most this many, by the producer and up to kStatHelpers
// other pool threads, each claiming kStatClaim names at a time; a group is handed on whole.
// Groups begin at kStatClaim names and double only while each one is read within
// kStatGroupQuick: on a slow file system a group is handed on (and stamped) soon, so the
// stall and time limits still see steady progress.
constexpr std::size_t kStatGroup = 256;
constexpr std::size_t kStatClaim = 32;
constexpr std::chrono::milliseconds kStatGroupQuick{20};
constexpr std::size_t kStatHelpers = kBlockingPoolThreads - 1;
// A listing's entry texts are kept in chunks of about this many bytes.
constexpr std::size_t kListTextChunk = 64 * 1024;
// Bytes of one read of a folder's names.
constexpr std::size_t kFolderReadBytes = 32 * 1024;
// A waiting consumer is woken once this many children are ready, or this long after its
// last wake-up.
constexpr std::size_t kWakeGroup = 64;
constexpr std::chrono::milliseconds kWakeDelay{1};
// Upload leftovers older than this are removed at server start.
constexpr std::chrono::hours kStaleUploadAge{24};

[[noreturn]] void fail(std::string_view code) {
  throw FileOperationException(code);
}

unsigned char asciiLowerByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// asciiLower(a) < asciiLower(b), byte by byte, without making either copy.
bool asciiLowerLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = asciiLowerByte(a[i]);
    const unsigned char y = asciiLowerByte(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The first eight bytes of the lower-cased name as one number that orders as they do; names
// hold no NUL, so the zeros after a short name order it before its longer namesakes.
std::uint64_t nameSortKey(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < sizeof key; ++i) {
    key = key << 8 | (i < name.size() ? asciiLowerByte(name[i]) : 0);
  }
  return key;
}

// Folders first, then by name without regard to ASCII case. Only small records move, and
// most names are told apart by their keys alone.
template <class Listed>
void sortListing(std::vector<Listed>& order) {
  std::sort(order.begin(), order.end(), [](const Listed& a, const Listed& b) {
    const bool aFolder = a.child->status.kind == EntryKind::folder;
    const bool bFolder = b.child->status.kind == EntryKind::folder;
    if (aFolder != bFolder) return aFolder;
    if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
    return asciiLowerLess(a.child->name, b.child->name);
  });
}

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

EntryStatus statusOf(const struct stat& st) {
  EntryStatus status;
  status.kind = kindOf(st.st_mode);
  status.sizeBytes = static_cast<std::int64_t>(st.st_size);
  const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                          static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  status.modifiedMs = ms;
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  return status;
}

std::system_error lastError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

// The status of `name` inside the folder, without following a link; notFound when absent.
EntryStatus statAt(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryStatus{};
    throw lastError("fstatat");
  }
  return statusOf(st);
}

EntryStatus statFd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw lastError("fstat");
  return statusOf(st);
}

SharedFd adopt(int fd) {
  return std::make_shared<const FileDescriptor>(fd);
}

// Opens a child that was just seen as `expected`, refusing links, and checks that what was
// opened is the very entry that was seen.
SharedFd openChild(int folder, const std::string& name, EntryKind expected,
                   const EntryStatus& seen) {
  int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  // Non-blocking so that a pipe swapped in after the check cannot hold the open.
  flags |= expected == EntryKind::folder ? O_DIRECTORY : O_NONBLOCK;
  const int fd = ::openat(folder, name.c_str(), flags);
  if (fd < 0) fail(filecode::kEntryUnavailable);
  SharedFd handle = adopt(fd);
  const EntryStatus opened = statFd(fd);
  if (opened.kind != expected || opened.device != seen.device || opened.inode != seen.inode) {
    fail(filecode::kEntryUnavailable);
  }
  if (expected == EntryKind::file) {
    const int current = ::fcntl(fd, F_GETFL);
    if (current >= 0) ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  }
  return handle;
}

// Reads the names straight with getdents64, so that it can tell which names one read gave.
class DirReader : public FolderReader {
 public:
  explicit DirReader(const SharedFd& folder)
      : dir_(adoptChecked(::openat(folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))),
        buffer_(kFolderReadBytes) {}
  std::optional<std::string> nextName() override {
    if (!fill()) return std::nullopt;
    return takeName();
  }
  std::vector<std::string> nextNames(std::size_t most) override {
    std::vector<std::string> names;
    if (most == 0 || !fill()) return names;
    names.reserve(most);
    while (names.size() < most) {
      std::optional<std::string> name = takeName();
      if (!name) break;
      names.push_back(std::move(*name));
    }
    return names;
  }

 private:
  static SharedFd adoptChecked(int fd) {
    if (fd < 0) throw lastError("openat");
    return adopt(fd);
  }
  // Whether a name is waiting, reading the folder again only when none is left.
  bool fill() {
    for (;;) {
      skipDots();
      if (position_ < filled_) return true;
      if (ended_) return false;
      const ssize_t got = ::getdents64(dir_->get(), buffer_.data(), buffer_.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        throw lastError("getdents64");
      }
      position_ = 0;
      filled_ = static_cast<std::size_t>(got);
      ended_ = got == 0;
    }
  }
  void skipDots() {
    while (position_ < filled_) {
      const std::string_view name = nameAt(position_);
      if (name != "." && name != "..") return;
      position_ += recordAt(position_)->d_reclen;
    }
  }
  // The next name of the buffer, none when the buffer holds no more.
  std::optional<std::string> takeName() {
    skipDots();
    if (position_ >= filled_) return std::nullopt;
    std::string name(nameAt(position_));
    position_ += recordAt(position_)->d_reclen;
    return name;
  }
  const dirent64* recordAt(std::size_t at) const {
    return reinterpret_cast<const dirent64*>(buffer_.data() + at);
  }
  std::string_view nameAt(std::size_t at) const { return recordAt(at)->d_name; }

  SharedFd dir_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

std::string realPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) throw lastError("realpath");
  std::string text(resolved);
  std::free(resolved);
  return text;
}

bool pathWithin(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  if (folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

std::string joinLocal(const std::string& base, std::string_view relative) {
  if (relative.empty()) return base;
  if (!base.empty() && base.back() == '/') return base + std::string(relative);
  return base + "/" + std::string(relative);
}

// --- The children of one folder, read on the pool ahead of the app loop -----------------

// The status of each child of a group, read by whichever pool threads take part: the
// producer claims names itself and waits only for names already claimed, never for a helper
// that has not started, so a busy pool slows a group down but cannot hold it up.
class StatGroup {
 public:
  StatGroup(int folder, std::vector<std::string> names) : folder_(folder), count_(names.size()) {
    children_.reserve(count_);
    for (auto& name : names) children_.push_back(FolderChild{std::move(name), {}, {}});
  }

  // Reads the statuses with up to kStatHelpers other threads of `pool`; then every child
  // has its status.
  static std::vector<FolderChild> read(asio::thread_pool& pool, int folder,
                                       std::vector<std::string> names) {
    auto group = std::make_shared<StatGroup>(folder, std::move(names));
    const std::size_t claims = (group->count_ + kStatClaim - 1) / kStatClaim;
    for (std::size_t i = 1; i < std::min(claims, kStatHelpers + 1); ++i) {
      asio::post(pool, [group] { group->claimAll(); });
    }
    group->claimAll();
    group->waitForClaimed();
    return std::move(group->children_);
  }

 private:
  void claimAll() {
    for (;;) {
      const std::size_t first = next_.fetch_add(kStatClaim, std::memory_order_relaxed);
      if (first >= count_) return;
      const std::size_t last = std::min(first + kStatClaim, count_);
      for (std::size_t i = first; i < last; ++i) {
        FolderChild& child = children_[i];
        try {
          child.status = statAt(folder_, child.name);
        } catch (const std::system_error&) {
          child.status.kind = EntryKind::other;  // unreadable: skipped by the consumer
        }
      }
      if (done_.fetch_add(last - first, std::memory_order_acq_rel) + (last - first) == count_) {
        std::lock_guard lock(mutex_);
        finished_.notify_all();
      }
    }
  }
  void waitForClaimed() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_.load(std::memory_order_acquire) == count_; });
  }

  const int folder_;
  const std::size_t count_;  // read by late helpers after `children_` has moved on
  std::vector<FolderChild> children_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> done_{0};
  std::mutex mutex_;
  std::condition_variable finished_;
};

class ChildStream {
 public:
  ChildStream(asio::any_io_executor loop, asio::thread_pool& pool,
              std::unique_ptr<FolderReader> reader, SharedFd folder)
      : state_(std::make_shared<State>()), wake_(std::make_shared<asio::steady_timer>(loop)) {
    state_->wake = wake_;
    state_->loop = loop;
    state_->lastArrival = std::chrono::steady_clock::now();
    auto state = state_;
    asio::post(pool,
               [state, &pool, reader = std::shared_ptr<FolderReader>(std::move(reader)),
                folder = std::move(folder)] { produce(*state, pool, *reader, folder->get()); });
  }
  ~ChildStream() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stop = true;
    }
    state_->spaceFree.notify_all();
  }
  ChildStream(const ChildStream&) = delete;
  ChildStream& operator=(const ChildStream&) = delete;

  enum class Outcome { children, ended, stalled };
  struct Batch {
    Outcome outcome = Outcome::ended;
    std::vector<FolderChild> children;
  };

  // The children read so far (waiting for at least one), the end, or a stall when no child
  // arrived within `stallLimit` of the one before. Rethrows the reader's failure at the end.
  asio::awaitable<Batch> next(std::optional<std::chrono::steady_clock::duration> stallLimit) {
    for (;;) {
      auto deadline = asio::steady_timer::time_point::max();
      auto check = deadline;
      {
        std::unique_lock lock(state_->mutex);
        if (!state_->queue.empty()) {
          Batch batch{Outcome::children, std::move(state_->queue.front())};
          state_->queue.pop_front();
          while (!state_->queue.empty() &&
                 batch.children.size() + state_->queue.front().size() <= kChildBatch) {
            auto& group = state_->queue.front();
            batch.children.insert(batch.children.end(), std::make_move_iterator(group.begin()),
                                  std::make_move_iterator(group.end()));
            state_->queue.pop_front();
          }
          state_->queued -= batch.children.size();
          lock.unlock();
          state_->spaceFree.notify_one();
          co_return batch;
        }
        if (state_->ended) {
          if (state_->error) std::rethrow_exception(state_->error);
          co_return Batch{Outcome::ended, {}};
        }
        const auto now = std::chrono::steady_clock::now();
        if (stallLimit) {
          deadline = state_->lastArrival + *stallLimit;
          if (now >= deadline) co_return Batch{Outcome::stalled, {}};
        }
        // Children that arrive within kWakeDelay of the last wake-up are not announced:
        // look once that window has passed; any later child wakes this wait.
        check = state_->lastWake + kWakeDelay;
        if (check <= now) check = deadline;
        state_->consumerWaiting = true;
      }
      wake_->expires_at(std::min(check, deadline));
      co_await wake_->async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable spaceFree;
    std::deque<std::vector<FolderChild>> queue;  // groups as they were stat-ed
    std::size_t queued = 0;                      // children in `queue`
    bool ended = false;
    bool stop = false;
    bool consumerWaiting = false;
    std::chrono::steady_clock::time_point lastArrival;
    std::chrono::steady_clock::time_point lastWake;
    std::exception_ptr error;
    std::weak_ptr<asio::steady_timer> wake;
    asio::any_io_executor loop;
  };

  // Wakes a waiting consumer. Unless `now`, only once a group has gathered or a little
  // while after the last wake-up: one wake-up of the loop per child would cost more than
  // the child. The consumer looks again itself once that while has passed.
  // Posted under the lock and never once the stream has ended: the stream ends on its loop
  // (at the latest when an ending loop drops its coroutine), and the loop may go right after.
  static void notify(State& state, std::unique_lock<std::mutex>& lock, bool now) {
    if (!state.consumerWaiting || state.stop) return;
    const auto stamp = std::chrono::steady_clock::now();
    if (!now && state.queued < kWakeGroup && stamp - state.lastWake < kWakeDelay) return;
    state.consumerWaiting = false;
    state.lastWake = stamp;
    postAcross(state.loop, [wake = state.wake] {
      if (auto timer = wake.lock()) timer->cancel();
    });
    lock.unlock();
  }

  static void produce(State& state, asio::thread_pool& pool, FolderReader& reader, int folder) {
    std::exception_ptr error;
    try {
      std::size_t groupSize = kStatClaim;
      for (;;) {
        {
          std::unique_lock lock(state.mutex);
          state.spaceFree.wait(lock,
                               [&] { return state.stop || state.queued < kChildQueueCapacity; });
          if (state.stop) break;
        }
        std::vector<std::string> names = reader.nextNames(groupSize);
        if (names.empty()) break;
        const auto began = std::chrono::steady_clock::now();
        std::vector<FolderChild> children = StatGroup::read(pool, folder, std::move(names));
        std::unique_lock lock(state.mutex);
        // Stamped under the lock, so the consumer's look at the queue and the stamps agree.
        const auto arrived = std::chrono::steady_clock::now();
        groupSize =
            arrived - began <= kStatGroupQuick ? std::min(groupSize * 2, kStatGroup) : kStatClaim;
        for (auto& child : children) child.arrived = arrived;
        state.lastArrival = arrived;
        state.queued += children.size();
        state.queue.push_back(std::move(children));
        notify(state, lock, false);
      }
    } catch (...) {
      error = std::current_exception();
    }
    std::unique_lock lock(state.mutex);
    state.ended = true;
    state.error = error;
    notify(state, lock, true);
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<asio::steady_timer> wake_;
};

// Whether a child of a listing is served: not reserved, not hidden, a plain file or folder
// (never a link), and not the application's own data.
bool servedChild(const SharedRootFileSystem& fs, const FolderChild& child,
                 const std::set<std::string>& hidden) {
  if (isReservedTempName(child.name)) return false;
  if (hidden.count(child.name)) return false;
  if (child.status.kind != EntryKind::file && child.status.kind != EntryKind::folder) return false;
  return !fs.isProtected(child.status);
}

const log::Logger& logger() {
  static const log::Logger instance("Server");
  return instance;
}

// A listing or a walk goes out as JSON, which carries only UTF-8: a folder asked for by a path
// that is not UTF-8 is unavailable, and children with such names are left out.
void requireUtf8Path(const std::string& relative) {
  if (!isValidUtf8(relative)) fail(filecode::kEntryUnavailable);
}

// Whether the child's name can go into a reply; the first one left out of a folder is noted.
bool encodableName(const FolderChild& child, const std::string& rootId,
                   const std::string& folderPath, bool& noted) {
  if (isValidUtf8(child.name)) return true;
  if (!noted) {
    noted = true;
    logger().warning("Left out entries whose names are not valid UTF-8 in folder \"" + folderPath +
                     "\" of shared folder " + rootId);
  }
  return false;
}

}  // namespace

// --- Path rules -----------------------------------------------------------------------

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

[[noreturn]] void rethrowAsEntryUnavailable() {
  try {
    throw;
  } catch (const FileOperationException&) {
    throw;
  } catch (const std::system_error&) {
    fail(filecode::kEntryUnavailable);
  }
}

// --- Platform seams -------------------------------------------------------------------

namespace {

#if defined(__linux__)
// Hidden on Linux means a name that begins with a full stop: decided here, without a trip to
// the GUI thread for every piece of every path a request names.
// Whether the entry exists is not asked: every caller either knows it does or walks into
// it next, where a missing one fails with "entry-unavailable" just as a hidden one does.
bool isDotName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

std::string_view lastPathName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
#endif

class NativeHiddenFileQuery : public HiddenFileQuery {
 public:
#if defined(__linux__)
  asio::awaitable<bool> isHidden(std::string localPath) override {
    co_return isDotName(lastPathName(localPath));
  }
  asio::awaitable<std::set<std::string>> hiddenNames(std::string folderPath) override {
    auto scan = [folderPath = std::move(folderPath)] {
      std::set<std::string> names;
      if (DIR* folder = ::opendir(folderPath.c_str())) {
        while (const dirent* item = ::readdir(folder)) {
          if (isDotName(item->d_name)) names.insert(item->d_name);
        }
        ::closedir(folder);
      }
      return names;
    };
    co_return co_await onPool(std::move(scan));
  }
#else
  asio::awaitable<bool> isHidden(std::string localPath) override {
    try {
      co_return co_await callIsFileHidden(std::move(localPath));
    } catch (const std::exception&) {
      co_return false;
    }
  }
  asio::awaitable<std::set<std::string>> hiddenNames(std::string folderPath) override {
    std::set<std::string> names;
    try {
      channel::EncodableMap arguments;
      arguments.set(channel::EncodableValue("path"), channel::EncodableValue(folderPath));
      channel::EncodableValue reply = co_await invokeNativeMethod(
          "getHiddenFileNames", channel::EncodableValue(std::move(arguments)));
      if (const auto* list = reply.as<channel::EncodableList>()) {
        for (const auto& item : *list) {
          if (const auto* text = item.as<std::string>()) names.insert(*text);
        }
      }
    } catch (const std::exception&) {
    }
    co_return names;
  }
#endif
};

}  // namespace

const Provider<HiddenFileQuery> hiddenFileQueryProvider{
    "hiddenFileQueryProvider",
    [](ProviderContainer&) { return std::make_shared<NativeHiddenFileQuery>(); }};

std::vector<std::string> FolderReader::nextNames(std::size_t most) {
  std::vector<std::string> names;
  if (most == 0) return names;
  if (std::optional<std::string> name = nextName()) names.push_back(std::move(*name));
  return names;
}

std::unique_ptr<FolderReader> readFolderNames(const SharedFd& folder) {
  return std::make_unique<DirReader>(folder);
}

const Provider<PathLockTable> pathLocksProvider{
    "pathLocksProvider", [](ProviderContainer&) { return std::make_shared<PathLockTable>(); }};

// --- Downloads ------------------------------------------------------------------------

FileDownload::FileDownload(std::uint64_t length, std::string mimeType, SharedFd file,
                           OpenedRoot root, asio::thread_pool* pool)
    : length_(length),
      mimeType_(std::move(mimeType)),
      file_(std::move(file)),
      root_(std::move(root)),
      pool_(pool) {}

void FileDownload::finish() {
  file_.reset();
  root_.release();
}

void FileDownload::advance(std::size_t got) {
  offset_ += got;
  if (remaining() == 0) finish();
}

asio::awaitable<std::size_t> FileDownload::read(std::span<unsigned char> into) {
  const std::uint64_t left = remaining();
  if (left == 0 || into.empty()) {
    if (left == 0) finish();
    co_return 0;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, into.size()));
  auto job = [fd = file_, data = into.data(), want, offset = offset_]() -> std::size_t {
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n =
          ::pread(fd->get(), data + got, want - got, static_cast<off_t>(offset + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw lastError("pread");
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  };
  std::size_t got = 0;
  try {
    got = co_await onPool(*pool_, std::move(job));
  } catch (...) {
    finish();
    throw;
  }
  if (got == 0) {
    finish();
    throw std::runtime_error("The file ended before its announced length");
  }
  advance(got);
  co_return got;
}

std::size_t FileDownload::readCached(std::span<unsigned char> into) {
  const std::uint64_t left = remaining();
  if (left == 0 || into.empty() || !file_) return 0;
  iovec wanted{into.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, into.size()))};
  for (;;) {
    // RWF_NOWAIT: bytes not in the page cache fail with EAGAIN instead of being read.
    const ssize_t n = ::preadv2(file_->get(), &wanted, 1, static_cast<off_t>(offset_), RWF_NOWAIT);
    if (n < 0 && errno == EINTR) continue;
    // Not cached, a failure or a file that ended early: `read` meets it again and reports it.
    if (n <= 0) return 0;
    advance(static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
}

// --- The file system ------------------------------------------------------------------

SharedRootFileSystem::SharedRootFileSystem(RootsSource roots, bool showHiddenFiles,
                                           FileSystemServices services)
    : roots_(std::move(roots)), showHiddenFiles_(showHiddenFiles), services_(std::move(services)) {
  if (!services_.pool) services_.pool = &blockingPool();
  if (!services_.locks) services_.locks = std::make_shared<PathLockTable>();
  if (!services_.readFolder) services_.readFolder = &readFolderNames;
  for (const auto& folder : services_.protectedFolders) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      protectedIds_.emplace_back(static_cast<std::uint64_t>(st.st_dev),
                                 static_cast<std::uint64_t>(st.st_ino));
      std::error_code ignored;
      auto canonical = std::filesystem::canonical(folder, ignored);
      if (!ignored) protectedPaths_.push_back(canonical.string());
    }
  }
}

bool SharedRootFileSystem::isProtected(const EntryStatus& status) const {
  for (const auto& [device, inode] : protectedIds_) {
    if (status.device == device && status.inode == inode) return true;
  }
  return false;
}

SharedRoot SharedRootFileSystem::findRoot(const std::string& rootId) const {
  for (auto& root : roots_()) {
    if (root.id == rootId) return root;
  }
  fail(filecode::kRootUnavailable);
}

OpenedRoot SharedRootFileSystem::openRootNow(const SharedRoot& root) const {
  try {
    const std::string& path = root.localPath;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) fail(filecode::kRootUnavailable);
    OpenedRoot opened;
    opened.resolvedPath = realPath(path);
    // A shared folder inside the application's own data is never served.
    for (const auto& own : protectedPaths_) {
      if (pathWithin(opened.resolvedPath, own)) fail(filecode::kRootUnavailable);
    }
    const int fd =
        ::open(opened.resolvedPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(filecode::kRootUnavailable);
    opened.folder = adopt(fd);
    opened.status = statFd(fd);
    if (opened.status.device != static_cast<std::uint64_t>(st.st_dev) ||
        opened.status.inode != static_cast<std::uint64_t>(st.st_ino)) {
      fail(filecode::kRootUnavailable);
    }
    return opened;
  } catch (...) {
    fail(filecode::kRootUnavailable);
  }
}

asio::awaitable<OpenedRoot> SharedRootFileSystem::openRoot(const SharedRoot& root) const {
  auto job = [root, this] { return openRootNow(root); };
  co_return co_await onPool(pool(), std::move(job));
}

asio::awaitable<void> SharedRootFileSystem::ensureNotHidden(const OpenedRoot& root,
                                                            std::string relative) const {
  if (showHiddenFiles_) co_return;
  std::string local = root.resolvedPath;
  for (const auto& piece : relativePathPieces(relative)) {
    local = joinLocal(local, piece);
    if (co_await services_.hidden->isHidden(local)) fail(filecode::kEntryUnavailable);
  }
}

asio::awaitable<std::set<std::string>> SharedRootFileSystem::hiddenFileNames(
    std::string folderPath) const {
  if (showHiddenFiles_) co_return std::set<std::string>{};
  co_return co_await services_.hidden->hiddenNames(std::move(folderPath));
}

namespace {

// Walks the pieces from the root's folder, each one seen and opened without following a
// link; every folder on the way and the entry itself must not be the application's data.
ResolvedEntry descend(const SharedRootFileSystem& fs, const OpenedRoot& root,
                      const std::string& relative, EntryKind expected) {
  ResolvedEntry entry;
  entry.relativePath = relative;
  entry.localPath = joinLocal(root.resolvedPath, relative);
  entry.parent = root.folder;
  entry.handle = root.folder;
  entry.status = root.status;
  const auto pieces = relativePathPieces(relative);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    const EntryStatus seen = statAt(entry.handle->get(), pieces[i]);
    const EntryKind want = last ? expected : EntryKind::folder;
    if (seen.kind != want) fail(filecode::kEntryUnavailable);
    SharedFd next = openChild(entry.handle->get(), pieces[i], want, seen);
    entry.parent = entry.handle;
    entry.handle = std::move(next);
    entry.status = seen;
    entry.name = pieces[i];
    if (fs.isProtected(seen)) fail(filecode::kEntryUnavailable);
  }
  if (pieces.empty() && expected != EntryKind::folder) fail(filecode::kEntryUnavailable);
  return entry;
}

}  // namespace

ResolvedEntry SharedRootFileSystem::descendNow(const OpenedRoot& root, const std::string& relative,
                                               EntryKind expected) const {
  try {
    return descend(*this, root, relative, expected);
  } catch (...) {
    rethrowAsEntryUnavailable();
  }
}

asio::awaitable<ResolvedEntry> SharedRootFileSystem::resolveEntry(EntryKind expected,
                                                                  std::string relative,
                                                                  const OpenedRoot& root) const {
  co_await ensureNotHidden(root, relative);
  auto job = [this, root, relative, expected] { return descend(*this, root, relative, expected); };
  try {
    co_return co_await onPool(pool(), std::move(job));
  } catch (...) {
    rethrowAsEntryUnavailable();
  }
}

asio::awaitable<ResolvedEntry> SharedRootFileSystem::resolveFolder(const OpenedRoot& root,
                                                                   std::string relative) const {
  std::string checked = normalizeRelativePath(relative, true);
  co_return co_await resolveEntry(EntryKind::folder, std::move(checked), root);
}

asio::awaitable<std::optional<std::int64_t>> SharedRootFileSystem::rootModifiedTime(
    std::string rootId) const {
  try {
    const SharedRoot root = findRoot(rootId);
    OpenedRoot opened = co_await openRoot(root);
    co_return opened.status.modifiedMs;
  } catch (const FileOperationException&) {
    co_return std::nullopt;
  }
}

FileEntryDto FolderListing::entry(std::size_t index) const {
  const FolderChild& child = *order_[index].child;
  return describeEntry(rootId_, relative_, child.name, child.status);
}

std::string_view FolderListing::entryText(std::size_t index) const {
  const Listed& listed = order_[index];
  return std::string_view(texts_[listed.textChunk]).substr(listed.textOffset, listed.textLength);
}

FileListDto FolderListing::toDto() const {
  FileListDto list;
  list.entries.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) list.entries.push_back(entry(i));
  list.truncated = truncated_;
  return list;
}

asio::awaitable<FileListDto> SharedRootFileSystem::listDirectory(std::string rootId,
                                                                 std::string path,
                                                                 CancelTest cancel) const {
  const FolderListing listing =
      co_await readListing(std::move(rootId), std::move(path), std::move(cancel), false);
  co_return listing.toDto();
}

asio::awaitable<FolderListing> SharedRootFileSystem::readListing(std::string rootId,
                                                                 std::string path,
                                                                 CancelTest cancel,
                                                                 bool withTexts) const {
  auto op = [&](const SharedRoot& root,
                const OpenedRoot& opened) -> asio::awaitable<FolderListing> {
    const std::string relative = normalizeRelativePath(path, true);
    requireUtf8Path(relative);
    ResolvedEntry folder = co_await resolveEntry(EntryKind::folder, relative, opened);
    const auto started = std::chrono::steady_clock::now();
    const std::set<std::string> hidden = co_await hiddenFileNames(folder.localPath);
    auto executor = co_await asio::this_coro::executor;
    ChildStream stream(executor, pool(), services_.readFolder(folder.handle), folder.handle);
    FolderListing listing;
    listing.rootId_ = root.id;
    listing.relative_ = relative;
    bool stop = false;
    bool notedNames = false;
    while (!stop) {
      ChildStream::Batch batch = co_await stream.next(kListStallLimit);
      if (batch.outcome == ChildStream::Outcome::ended) break;
      if (batch.outcome == ChildStream::Outcome::stalled) {
        listing.truncated_ = true;
        break;
      }
      // The batch is kept whole (its children never move again); the listing points at the
      // served ones.
      const std::vector<FolderChild>& children =
          listing.batches_.emplace_back(std::move(batch.children));
      for (const auto& child : children) {
        if (cancel && cancel()) {
          stop = true;
          break;
        }
        if (listing.order_.size() >= kListEntryLimit || child.arrived - started >= kListTimeLimit) {
          listing.truncated_ = true;
          stop = true;
          break;
        }
        if (!servedChild(*this, child, hidden)) continue;
        if (!encodableName(child, root.id, relative, notedNames)) continue;
        if (!withTexts) {
          listing.order_.push_back({&child, nameSortKey(child.name), 0, 0, 0});
          continue;
        }
        // A text longer than the room left only makes its chunk grow; offsets stay valid.
        if (listing.texts_.empty() || listing.texts_.back().size() > kListTextChunk * 7 / 8) {
          listing.texts_.emplace_back().reserve(kListTextChunk);
        }
        std::string& text = listing.texts_.back();
        const std::size_t offset = text.size();
        appendJson(text, describeEntry(root.id, relative, child.name, child.status));
        listing.order_.push_back(
            {&child, nameSortKey(child.name), static_cast<std::uint32_t>(listing.texts_.size() - 1),
             static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(text.size() - offset)});
      }
    }
    sortListing(listing.order_);
    co_return listing;
  };
  co_return co_await withRoot(rootId, op);
}

namespace {

class BreadthFirstWalk : public TreeWalk {
 public:
  BreadthFirstWalk(const SharedRootFileSystem& fs, std::string rootId, std::string path,
                   CancelTest cancel)
      : fs_(fs), rootId_(std::move(rootId)), path_(std::move(path)), cancel_(std::move(cancel)) {}

  asio::awaitable<std::optional<std::vector<FileEntryDto>>> next() override {
    try {
      co_return co_await step();
    } catch (...) {
      stream_.reset();
      opened_.release();
      rethrowAsEntryUnavailable();
    }
  }

 private:
  asio::awaitable<std::optional<std::vector<FileEntryDto>>> step() {
    if (!started_) {
      started_ = true;
      root_ = fs_.findRoot(rootId_);
      opened_ = co_await fs_.openRoot(root_);
      std::string relative = normalizeRelativePath(path_, true);
      requireUtf8Path(relative);
      co_await fs_.resolveEntry(EntryKind::folder, relative, opened_);
      queue_.push_back(std::move(relative));
    }
    for (;;) {
      if (!stream_) {
        if (queue_.empty() || (cancel_ && cancel_())) {
          opened_.release();
          co_return std::nullopt;
        }
        current_ = std::move(queue_.front());
        queue_.pop_front();
        notedNames_ = false;
        // The folder was already checked as a child of its parent: walk to it again
        // without following links, but without asking for hidden pieces once more.
        auto job = [this] { return descend(fs_, opened_, current_, EntryKind::folder); };
        ResolvedEntry folder = co_await onPool(fs_.pool(), std::move(job));
        hidden_ = co_await fs_.hiddenFileNames(folder.localPath);
        auto executor = co_await asio::this_coro::executor;
        stream_ = std::make_unique<ChildStream>(
            executor, fs_.pool(), fs_.services().readFolder(folder.handle), folder.handle);
      }
      ChildStream::Batch batch = co_await stream_->next(std::nullopt);
      if (batch.outcome != ChildStream::Outcome::children) {
        stream_.reset();
        continue;
      }
      std::vector<FileEntryDto> files;
      for (const auto& child : batch.children) {
        if (cancel_ && cancel_()) {
          stream_.reset();
          queue_.clear();
          break;
        }
        if (!servedChild(fs_, child, hidden_)) continue;
        if (!encodableName(child, root_.id, current_, notedNames_)) continue;
        if (child.status.kind == EntryKind::folder) {
          queue_.push_back(joinRelativePath(current_, child.name));
          continue;
        }
        try {
          files.push_back(describeEntry(root_.id, current_, child.name, child.status));
        } catch (const FileOperationException&) {
        }
      }
      if (!files.empty()) co_return files;
    }
  }

  SharedRootFileSystem fs_;
  std::string rootId_;
  std::string path_;
  CancelTest cancel_;
  bool started_ = false;
  SharedRoot root_;
  OpenedRoot opened_;
  std::deque<std::string> queue_;
  std::string current_;
  std::set<std::string> hidden_;
  bool notedNames_ = false;  // of the current folder
  std::unique_ptr<ChildStream> stream_;
};

}  // namespace

std::unique_ptr<TreeWalk> SharedRootFileSystem::walkTree(std::string rootId, std::string path,
                                                         CancelTest cancel) const {
  return std::make_unique<BreadthFirstWalk>(*this, std::move(rootId), std::move(path),
                                            std::move(cancel));
}

asio::awaitable<FileDownload> SharedRootFileSystem::openDownload(std::string rootId,
                                                                 std::string path) const {
  const SharedRoot root = findRoot(rootId);
  OpenedRoot opened = co_await openRoot(root);
  const std::string relative = normalizeRelativePath(path, false);
  co_await ensureNotHidden(opened, relative);
  // The walk to the file and the status of what was opened in one trip to the pool: a folder
  // of small files spends more time on trips than on bytes.
  auto job = [this, opened, relative] {
    ResolvedEntry file = descend(*this, opened, relative, EntryKind::file);
    const EntryStatus status = statFd(file.handle->get());
    return std::make_pair(std::move(file.handle), status);
  };
  std::pair<SharedFd, EntryStatus> found;
  try {
    found = co_await onPool(pool(), std::move(job));
  } catch (...) {
    rethrowAsEntryUnavailable();
  }
  auto& [handle, status] = found;
  const std::string name = relativePathPieces(relative).back();
  std::string mime =
      mimeTypeForExtension(fileNameExtension(name)).value_or(std::string(kOctetStream));
  co_return FileDownload(static_cast<std::uint64_t>(status.sizeBytes), std::move(mime),
                         std::move(handle), std::move(opened), &pool());
}

namespace {

// Removes upload leftovers below one folder; the first failure ends the sweep.
void sweepStaleUploads(const SharedRootFileSystem& fs, int folder, std::int64_t cutoffMs) {
  auto reader = fs.services().readFolder(adopt(::dup(folder)));
  std::vector<std::string> subfolders;
  while (auto name = reader->nextName()) {
    const EntryStatus status = statAt(folder, *name);
    if (fs.isProtected(status)) continue;
    if (status.kind == EntryKind::folder) {
      subfolders.push_back(*name);
    } else if (status.kind == EntryKind::file && name->starts_with(kUploadTempPrefix) &&
               status.modifiedMs < cutoffMs) {
      if (::unlinkat(folder, name->c_str(), 0) != 0) throw lastError("unlinkat");
    }
  }
  reader.reset();
  for (const auto& name : subfolders) {
    const EntryStatus seen = statAt(folder, name);
    if (seen.kind != EntryKind::folder) continue;
    SharedFd child = openChild(folder, name, EntryKind::folder, seen);
    sweepStaleUploads(fs, child->get(), cutoffMs);
  }
}

}  // namespace

asio::awaitable<void> SharedRootFileSystem::cleanupStaleUploads() const {
  const auto cutoff = std::chrono::system_clock::now() - kStaleUploadAge;
  const std::int64_t cutoffMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(cutoff.time_since_epoch()).count();
  for (const auto& root : roots_()) {
    try {
      auto op = [&](const SharedRoot&, const OpenedRoot& opened) -> asio::awaitable<void> {
        auto job = [this, fd = opened.folder, cutoffMs] {
          sweepStaleUploads(*this, fd->get(), cutoffMs);
        };
        co_await onPool(pool(), std::move(job));
      };
      co_await withRoot(root.id, op);
    } catch (...) {
      // A root that cannot be swept is left for the next start.
    }
  }
}

// --- Made from the settings -----------------------------------------------------------

const Provider<FileSystemServices> fileSystemServicesProvider{
    "fileSystemServicesProvider", [](ProviderContainer& container) {
      auto services = std::make_shared<FileSystemServices>();
      services->hidden = std::shared_ptr<HiddenFileQuery>(std::shared_ptr<void>(),
                                                          &container.read(hiddenFileQueryProvider));
      services->locks = std::shared_ptr<PathLockTable>(std::shared_ptr<void>(),
                                                       &container.read(pathLocksProvider));
      services->readFolder = &readFolderNames;
      try {
        services->protectedFolders.push_back(applicationSupportFolder());
      } catch (const AppFolderError&) {
      }
      return services;
    }};

SharedRootFileSystem fileSystemFromSettings(ProviderContainer& container) {
  SettingsNotifier& settings = container.read(settingsProvider);
  const FileSystemServices& services = container.read(fileSystemServicesProvider);
  return SharedRootFileSystem([&settings] { return settings.state().sharedRoots; },
                              settings.state().showHiddenFiles, services);
}

}  // namespace qv
