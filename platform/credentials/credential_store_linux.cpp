// The Linux credential store: one file per secret, mode 0600, in a 0700 folder of the
// application's own. Every file is reached through the folder's descriptor without
// following links, so a planted link can neither redirect a write nor feed a read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>

#include "platform/credentials/credential_store.hpp"
#include "platform/prefs/app_folders.hpp"

namespace qv {
namespace {

constexpr const char* kCredentialFolderName = "credentials";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kSecretMode = 0600;
// Permission bits of group and others. For example, 0644 & 077 is 044, which is not zero, so the
// mode gets tightened; 0600 gives 0.
constexpr mode_t kOthersBits = 077;
// Leaves room for the temporary name: a dot, 128 characters, the 5-character suffix and 16 hex
// digits make 150, under the usual limit of 255 bytes for a file name.
constexpr std::size_t kMaxNameLength = 128;
// Applied by both write and read, so an accepted secret is never too large to read back.
constexpr std::size_t kMaxSecretBytes = 1024 * 1024;
constexpr std::size_t kReadChunkBytes = 16 * 1024;
constexpr const char* kTemporarySuffix = ".tmp-";

// Sole owner of a descriptor, with -1 meaning none. Declaring the moves removes the copies, so two
// objects cannot close the same descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Swapping hands the old descriptor to the other object, which closes it when it is destroyed.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

[[noreturn]] void fail(const std::string& what, int error) {
  throw CredentialStoreError("credential store: " + what + ": " + std::strerror(error));
}

[[noreturn]] void fail(const std::string& what) {
  throw CredentialStoreError("credential store: " + what);
}

void checkName(const std::string& name) {
  // A name is used as a single path component. Without '/' it cannot leave the folder, and
  // refusing a leading dot excludes ".", ".." and the names of temporary files.
  bool valid = !name.empty() && name.size() <= kMaxNameLength && name.front() != '.';
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    valid = valid && allowed;
  }
  if (!valid) fail("invalid entry name");
}

// Answers the owned, private status of an opened folder or file; tightens a mode that lets
// others in (the entry is ours, so the fix is ours to make).
void checkOwnedAndPrivate(int fd, const std::string& what, bool folder) {
  struct ::stat info {};
  // Inspects the open descriptor rather than the path, so the object checked is the one used
  // afterwards, even if the name is changed meanwhile.
  if (::fstat(fd, &info) != 0) fail("cannot inspect " + what, errno);
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
    fail(what + " is not a " + (folder ? "folder" : "regular file"));
  }
  // Comes before the mode change, so only an entry of this user is ever altered.
  if (info.st_uid != ::geteuid()) fail(what + " is not owned by this user");
  if ((info.st_mode & kOthersBits) != 0) {
    if (::fchmod(fd, folder ? kFolderMode : kSecretMode) != 0) {
      fail("cannot restrict " + what, errno);
    }
  }
}

class LinuxCredentialStore final : public CredentialStore {
 public:
  explicit LinuxCredentialStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::optional<std::string> read(const std::string& name) override {
    checkName(name);
    // Reading does not create the folder; a missing one simply means that nothing is stored.
    Fd dir = openFolder(false);
    if (!dir) return std::nullopt;
    // O_NOFOLLOW makes the open fail with ELOOP when the entry is a link, which is reported apart
    // from a missing entry.
    Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
      if (errno == ENOENT) return std::nullopt;
      if (errno == ELOOP) fail("entry " + name + " is a symbolic link");
      fail("cannot open entry " + name, errno);
    }
    checkOwnedAndPrivate(file.get(), "entry " + name, false);
    std::string secret;
    char buffer[kReadChunkBytes];
    // A read may return less than asked, so it repeats until 0 marks the end. The size is checked
    // after each chunk, so the text never grows more than 16 KiB past the limit. An empty file
    // gives an empty secret, not none.
    for (;;) {
      const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot read entry " + name, errno);
      }
      if (n == 0) break;
      secret.append(buffer, static_cast<std::size_t>(n));
      if (secret.size() > kMaxSecretBytes) fail("entry " + name + " is too large");
    }
    return secret;
  }

  void write(const std::string& name, const std::string& secret) override {
    checkName(name);
    if (secret.size() > kMaxSecretBytes) fail("secret is too large");
    Fd dir = openFolder(true);
    // The rename below would silently replace a link or a foreign file, so this has to run first.
    checkReplaceable(dir.get(), name);

    const std::string temp = "." + name + kTemporarySuffix + randomSuffix();
    // O_EXCL refuses a name that already exists instead of reusing the file. Passing the mode here
    // means the file is never open to others, not even before the fchmod.
    Fd file(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     kSecretMode));
    // Outside the try block because there is nothing of ours to unlink if the creation failed.
    if (!file) fail("cannot create a temporary entry", errno);
    try {
      // The umask may have narrowed the mode further; it must be exactly owner-only.
      if (::fchmod(file.get(), kSecretMode) != 0) fail("cannot restrict the entry", errno);
      std::size_t written = 0;
      // A write may accept only part of the data, so the next one continues at the offset reached.
      while (written < secret.size()) {
        const ssize_t n = ::write(file.get(), secret.data() + written, secret.size() - written);
        if (n < 0) {
          if (errno == EINTR) continue;
          fail("cannot write entry " + name, errno);
        }
        written += static_cast<std::size_t>(n);
      }
      // Must precede the rename; otherwise a crash could leave the entry's name pointing to a file
      // whose contents never reached the disk.
      if (::fsync(file.get()) != 0) fail("cannot flush entry " + name, errno);
      // Closed by hand to see the error. release() empties the owner first, so its destructor
      // cannot close the same number again, whatever close returns.
      if (::close(file.release()) != 0) fail("cannot close entry " + name, errno);
      // Both names are in the same folder, so the replacement is atomic: a reader opens either the
      // old secret or the new one.
      if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
        fail("cannot replace entry " + name, errno);
      }
    } catch (...) {
      ::unlinkat(dir.get(), temp.c_str(), 0);
      throw;
    }
    // The rename is a change to the folder, so the folder needs its own flush. If this throws, the
    // new secret is already in place under its name.
    if (::fsync(dir.get()) != 0) fail("cannot flush the credential folder", errno);
  }

  void remove(const std::string& name) override {
    checkName(name);
    Fd dir = openFolder(false);
    if (!dir) return;
    // Unlinks the name itself, so a link is removed without touching its target. With flags 0 a
    // folder under that name is an error.
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      fail("cannot remove entry " + name, errno);
    }
    if (::fsync(dir.get()) != 0) fail("cannot flush the credential folder", errno);
  }

 private:
  // An invalid descriptor when the folder does not exist and `create` is false.
  Fd openFolder(bool create) {
    // Parents get default permissions; only the last folder is made with 0700. EEXIST is accepted
    // because the open and the checks below judge what is there.
    if (create) {
      std::error_code ec;
      std::filesystem::create_directories(folder_.parent_path(), ec);
      if (ec) fail("cannot create " + folder_.parent_path().string() + ": " + ec.message());
      if (::mkdir(folder_.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        fail("cannot create " + folder_.string(), errno);
      }
    }
    // O_NOFOLLOW covers only the last component of the path; links higher up are still followed.
    Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
      if (errno == ENOENT && !create) return Fd();
      if (errno == ELOOP || errno == ENOTDIR) {
        fail(folder_.string() + " is a symbolic link or not a folder");
      }
      fail("cannot open " + folder_.string(), errno);
    }
    checkOwnedAndPrivate(dir.get(), folder_.string(), true);
    return dir;
  }

  // A planted link or a foreign file under the entry's name is refused, not replaced.
  static void checkReplaceable(int dir, const std::string& name) {
    struct ::stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return;
      fail("cannot inspect entry " + name, errno);
    }
    if (S_ISLNK(info.st_mode)) fail("entry " + name + " is a symbolic link");
    if (!S_ISREG(info.st_mode)) fail("entry " + name + " is not a regular file");
    if (info.st_uid != ::geteuid()) fail("entry " + name + " is not owned by this user");
  }

  static std::string randomSuffix() {
    // One generator per thread, seeded on first use, so no lock is needed. Should a name repeat,
    // O_EXCL makes the write fail instead of sharing the file.
    static thread_local std::mt19937_64 generator(std::random_device{}());
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t bits = generator();
    std::string suffix;
    // Takes four bits at a time, lowest first: bits ending in 0x2f start the suffix with "f2".
    // Sixteen digits use up all 64 bits.
    for (int i = 0; i < 16; ++i, bits >>= 4) suffix.push_back(kHex[bits & 0xF]);
    return suffix;
  }

  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<CredentialStore> createPlatformCredentialStore(const std::string& folder) {
  std::filesystem::path location = folder.empty()
                                       ? applicationSupportFolder() / kCredentialFolderName
                                       : std::filesystem::path(folder);
  return std::make_unique<LinuxCredentialStore>(std::move(location));
}

}  // namespace qv
