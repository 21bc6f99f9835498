/*
 * Describes a local file for upload and reads its bytes on the blocking pool. The two factories
 * gather the metadata up front with blocking calls and store an opener, and the file itself is
 * opened only by a reader's first read. Each reader keeps its descriptor and position in a shared
 * handle that its pool jobs update, so reads on one reader must follow one another. After release
 * no new reader can be opened.
 */
#include "client/upload_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "host/shared_root_file_system.hpp"
#include "platform/async/app_loop.hpp"
#include "records/native_services.hpp"

namespace qv {

namespace {

// Shared without a lock by the reader and its pool job. The descriptor closes when the last owner
// lets go, so a running job keeps it open.
struct FileHandle {
  int fd = -1;
  std::uint64_t size = 0;              // at the open
  std::uint64_t offset = 0;            // bytes read so far
  bool ended = false;                  // the end was found: later reads answer 0 without a trip
  std::optional<unsigned char> ahead;  // read past the size the file had at its open
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// Looks up the text after the last dot: "a.tar.gz" gives "gz", while "notes" and "notes." have no
// type.
std::optional<std::string> mimeTypeOfName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return std::nullopt;
  return mimeTypeForExtension(std::string_view(name).substr(dot + 1));
}

std::int64_t modifiedMsOf(const std::filesystem::path& path) {
  const auto time = std::filesystem::last_write_time(path);
  const auto sinceEpoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  // Integer division truncates toward zero, so negative times are shifted first: -1500
  // microseconds give -(2499 / 1000) = -2, not -1.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
  // Milliseconds rounded down, also before the epoch.
  return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

}  // namespace

ByteReader makeFileReader(std::filesystem::path path) {
  auto handle = std::make_shared<FileHandle>();
  // The span only points at the caller's buffer, which has to stay alive until the awaited read is
  // done.
  return [handle,
          path = std::move(path)](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
    if (into.empty()) co_return 0;
    if (handle->ended && !handle->ahead) co_return 0;
    // Once the bytes the file had at its open are read, the same trip looks one byte further:
    // a small file is opened, read and its end found in one trip, and the sender's question
    // whether anything follows is answered without another.
    auto job = [handle, path, into]() -> std::size_t {
      const auto fail = [&path](const char* what) {
        throw std::filesystem::filesystem_error(what, path,
                                                std::error_code(errno, std::generic_category()));
      };
      if (handle->fd < 0) {
        handle->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (handle->fd < 0) fail("Cannot open the file");
        struct stat status {};
        // If no size is known it stays 0, and each job then stops after one successful read and
        // probes for the end.
        if (::fstat(handle->fd, &status) == 0 && status.st_size > 0) {
          handle->size = static_cast<std::uint64_t>(status.st_size);
        }
      }
      std::size_t filled = 0;
      // The byte read ahead goes out first to keep the file's order, and it counts in offset only
      // now.
      if (handle->ahead) {
        into[filled++] = *handle->ahead;
        handle->ahead.reset();
      }
      while (filled < into.size() && !handle->ended) {
        const auto got = ::read(handle->fd, into.data() + filled, into.size() - filled);
        if (got > 0) {
          filled += static_cast<std::size_t>(got);
        } else if (got == 0) {
          handle->ended = true;
        } else if (errno != EINTR) {
          fail("Cannot read the file");
        } else {
          continue;
        }
        // Short reads of a regular file before its end are rare; the loop takes them.
        if (handle->offset + filled >= handle->size) break;
      }
      handle->offset += filled;
      // With a ten-byte file and a larger buffer, offset reaches 10, the probe gets 0 and the next
      // call answers 0 without a job. If the file has grown, the probed byte waits in ahead. A
      // failed probe sets neither, so the next call reads again.
      if (!handle->ended && handle->offset >= handle->size) {
        unsigned char next = 0;
        for (;;) {
          const auto got = ::read(handle->fd, &next, 1);
          if (got == 1) handle->ahead = next;
          if (got == 0) handle->ended = true;
          if (got >= 0 || errno != EINTR) break;
        }
      }
      return filled;
    };
    co_return co_await onPool(std::move(job));
  };
}

UploadSource::UploadSource(std::string name, std::int64_t size, std::optional<std::string> mimeType,
                           std::optional<std::int64_t> modifiedMs,
                           std::optional<std::filesystem::path> localFile, Opener opener,
                           Releaser releaser)
    : id_(generateId()),
      name_(std::move(name)),
      size_(size),
      mimeType_(std::move(mimeType)),
      modifiedMs_(modifiedMs),
      localFile_(std::move(localFile)),
      opener_(std::move(opener)),
      releaser_(std::move(releaser)) {}

UploadSource::~UploadSource() = default;

ByteReader UploadSource::openRead() const {
  if (released_) throw std::logic_error("The upload source was released");
  return opener_();
}

void UploadSource::release() {
  if (released_) return;
  // Set before the releaser runs, so a nested call returns at once and a releaser that throws is
  // not run again.
  released_ = true;
  if (auto releaser = std::move(releaser_)) releaser();
}

UploadSourcePtr makeDroppedUploadSource(const std::filesystem::path& path,
                                        std::optional<std::string> name) {
  auto shown = name && !name->empty() ? *name : path.filename().string();
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  const auto modified = modifiedMsOf(path);
  auto mime = mimeTypeOfName(shown);
  return std::make_shared<UploadSource>(std::move(shown), size, std::move(mime), modified,
                                        std::nullopt, [path] { return makeFileReader(path); });
}

UploadSourcePtr makePickedUploadSource(const PickedFile& picked) {
  std::optional<std::int64_t> modified;
  std::optional<std::filesystem::path> local;
  if (!picked.path.empty()) {
    local = std::filesystem::path(picked.path);
    // The time is optional: failing to read it still yields a source, and a file that cannot be
    // opened fails at the first read.
    try {
      modified = modifiedMsOf(*local);
    } catch (const std::filesystem::filesystem_error&) {
    }
  }
  auto mime = picked.mimeType ? picked.mimeType : mimeTypeOfName(picked.name);
  auto path = std::filesystem::path(picked.path);
  return std::make_shared<UploadSource>(picked.name, picked.size, std::move(mime), modified, local,
                                        [path] { return makeFileReader(path); });
}

}  // namespace qv
