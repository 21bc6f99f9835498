#include "screens/browser/local_saves.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "client/local_file_names.hpp"

namespace qv::screens {
namespace {

namespace fs = std::filesystem;

// Copies `from` into the open descriptor `fd`; throws filesystem_error.
void copyInto(const fs::path& from, int fd, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    throw fs::filesystem_error("Cannot read the local copy", from,
                               std::make_error_code(std::errc::io_error));
  }
  std::array<char, 1 << 16> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    std::streamsize got = in.gcount();
    const char* at = buffer.data();
    while (got > 0) {
      const ssize_t wrote = ::write(fd, at, static_cast<std::size_t>(got));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        throw fs::filesystem_error("Cannot write the saved file", to,
                                   std::error_code(errno, std::generic_category()));
      }
      at += wrote;
      got -= wrote;
    }
  }
  if (in.bad()) {
    throw fs::filesystem_error("Cannot read the local copy", from,
                               std::make_error_code(std::errc::io_error));
  }
  if (::fsync(fd) != 0) {
    throw fs::filesystem_error("Cannot write the saved file", to,
                               std::error_code(errno, std::generic_category()));
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

// Saving to a chosen path: the copy goes to a new sibling first and replaces the target
// only once it is complete, so a failed save never leaves a half-written file behind.
void saveReplacing(const fs::path& from, const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string stem = "." + target.filename().string() + ".quorvane-save-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path temporary =
        folder / (stem + std::to_string(::getpid()) + "-" + std::to_string(attempt));
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      throw fs::filesystem_error("Cannot create the saved file", temporary,
                                 std::error_code(errno, std::generic_category()));
    }
    try {
      copyInto(from, fd.get(), temporary);
      fd.close();
      fs::rename(temporary, target);
    } catch (...) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw;
    }
    return;
  }
  throw fs::filesystem_error("Cannot create the saved file", target,
                             std::make_error_code(std::errc::file_exists));
}

// Saving into a folder: the file is created exclusively under the first free name, and a
// name taken meanwhile moves on to the next one; nothing in the folder is overwritten.
fs::path saveUnique(const fs::path& from, const fs::path& folder, const std::string& name) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const fs::path target = findUniqueLocalPath(folder, name);
    Descriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      throw fs::filesystem_error("Cannot create the saved file", target,
                                 std::error_code(errno, std::generic_category()));
    }
    try {
      copyInto(from, fd.get(), target);
    } catch (...) {
      fd.close();
      std::error_code ignored;
      fs::remove(target, ignored);
      throw;
    }
    return target;
  }
  throw fs::filesystem_error("No free name for the saved file", folder / name,
                             std::make_error_code(std::errc::file_exists));
}

}  // namespace qv::screens
