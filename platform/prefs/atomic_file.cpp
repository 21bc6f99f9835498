/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target. The data
 * is flushed before the rename, so the final name does not come to point at content that is still
 * only in memory, and the folder is flushed after it. Failed system calls become PreferenceError
 * through failErrno, while FdCloser closes the descriptors when an error cuts the sequence short.
 */
#include "platform/prefs/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "platform/prefs/preference_file.hpp"

namespace qv {
namespace {

[[noreturn]] void failErrno(const std::string& what, const std::filesystem::path& path) {
  // Copied first, since building the message may change errno.
  const int error = errno;
  throw PreferenceError(what + " " + path.string() + ": " + std::strerror(error));
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::string temporaryFilePrefix(const std::filesystem::path& file) {
  return file.filename().string() + ".tmp-";
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode) {
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw PreferenceError("cannot create " + folder.string() + ": " + ec.message());

  // In the target's own folder, because rename cannot cross file systems.
  std::string temp = (folder / (temporaryFilePrefix(file) + "XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) failErrno("cannot create a temporary file in", folder);
  FdCloser closer(fd);
  bool renamed = false;
  try {
    // mkostemp creates the file as 0600; fchmod then sets exactly the mode asked for, which the
    // umask does not reduce.
    if (::fchmod(fd, mode) != 0) failErrno("cannot set the mode of", temp);
    std::size_t written = 0;
    while (written < content.size()) {
      const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        failErrno("cannot write", temp);
      }
      // write may take only part of the data, so the next round goes on from the first unwritten
      // byte.
      written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) failErrno("cannot flush", temp);
    // Released before closing, so the destructor cannot close the same number again when it may
    // already belong to another file.
    if (::close(closer.release()) != 0) failErrno("cannot close", temp);
    if (::rename(temp.c_str(), file.c_str()) != 0) failErrno("cannot replace", file);
    renamed = true;
    // The rename is durable only once the folder's entry is on disk.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) failErrno("cannot open", folder);
    FdCloser dirCloser(dirFd);
    if (::fsync(dirFd) != 0) failErrno("cannot flush", folder);
  } catch (...) {
    if (!renamed) ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace qv
