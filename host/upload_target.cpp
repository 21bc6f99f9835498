#include "host/upload_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "host/transfer_log.hpp"
#include "platform/async/app_loop.hpp"

namespace qv {

namespace {

constexpr mode_t kTempFileMode = 0644;

// Largest piece handed to one write call. A write of a whole block makes the page cache ask
// for large folios, which on a host with fragmented memory stalls in direct compaction (an
// upload measured at less than half the speed with 1 MiB writes).
constexpr std::size_t kWritePiece = 64 * 1024;

[[noreturn]] void fail(std::string_view code) {
  throw FileOperationException(code);
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dirName(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string joinLocalPath(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// The temporary file of `target` in its open folder, for writing from its start; only in the
// folder the target was settled in. A missing file is `kSessionInvalid`.
std::string newTempName() {
  return std::string(kUploadTempPrefix) + uniqueTempSuffix() + std::string(kUploadTempSuffix);
}

// An empty temporary file of that name in the open folder; mapped platform errors.
void createTempIn(int folderFd, const std::string& tempName) {
  const int file = ::openat(folderFd, tempName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTempFileMode);
  if (file < 0) throw mapFileSystemError(errno);
  ::close(file);
}

// The caller owns the descriptor answered.
int openTempIn(const ResolvedEntry& folder, const UploadTarget& target,
               const std::string& tempName) {
  if (folder.localPath != dirName(target.tempPath)) fail(filecode::kSessionInvalid);
  // No O_TRUNC: on ext4 the close of a file truncated at open starts writing all its dirty
  // pages back (allocating their blocks and submitting the writes), which held up the reply
  // of a large upload. The file was created empty, so it is cut only when something has
  // written into it since.
  const int raw =
      ::openat(folder.handle->get(), tempName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0) {
    if (errno == ENOENT) fail(filecode::kSessionInvalid);
    throw std::system_error(errno, std::generic_category(), "openat");
  }
  struct stat st {};
  if (::fstat(raw, &st) != 0 || (st.st_size != 0 && ::ftruncate(raw, 0) != 0)) {
    const int error = errno;
    ::close(raw);
    throw std::system_error(error, std::generic_category(), "truncate");
  }
  return raw;
}

}  // namespace

void writeAllAt(int fd, const unsigned char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, std::min(size, kWritePiece), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

EntryStatus entryStatusAt(int folderFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryStatus{};
    throw std::system_error(errno, std::generic_category(), "fstatat");
  }
  EntryStatus status;
  if (S_ISREG(st.st_mode)) {
    status.kind = EntryKind::file;
  } else if (S_ISDIR(st.st_mode)) {
    status.kind = EntryKind::folder;
  } else if (S_ISLNK(st.st_mode)) {
    status.kind = EntryKind::link;
  } else {
    status.kind = EntryKind::other;
  }
  status.sizeBytes = static_cast<std::int64_t>(st.st_size);
  status.modifiedMs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  return status;
}

NameParts splitFileName(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string numberedFileName(std::string_view name, int n) {
  const NameParts parts = splitFileName(name);
  return parts.stem + " (" + std::to_string(n) + ")" + parts.extension;
}

std::string findFreeUploadName(int folderFd, std::string_view name) {
  for (int n = 2; n <= kMaxNumberedName; ++n) {
    std::string candidate = numberedFileName(name, n);
    if (entryStatusAt(folderFd, candidate).kind == EntryKind::notFound) return candidate;
  }
  fail(filecode::kNameConflict);
}

asio::awaitable<UploadTarget> resolveUploadTarget(const SharedRootFileSystem& fs,
                                                  std::string rootId, std::string parentPath,
                                                  std::string name, std::int64_t size,
                                                  std::optional<UploadConflictPolicy> policy) {
  auto action = [&]() -> asio::awaitable<UploadTarget> {
    validateFileName(name);
    if (size < 0) fail(filecode::kInvalidName);
    const SharedRoot root = fs.findRoot(rootId);
    const std::string tempName = newTempName();
    auto createTemp = [&tempName](int folderFd) { createTempIn(folderFd, tempName); };
    // The name's status and, when the name is free (a prepare's usual case), the temporary
    // file in the trip that opens the folder: a prepare of many files makes one trip each.
    struct Seen {
      EntryKind kind = EntryKind::notFound;
      bool created = false;
    };
    auto look = [&name, &createTemp](const OpenedRoot&, const ResolvedEntry& folder) {
      try {
        Seen seen{entryStatusAt(folder.handle->get(), name).kind, false};
        if (seen.kind == EntryKind::notFound) {
          createTemp(folder.handle->get());
          seen.created = true;
        }
        return seen;
      } catch (...) {
        rethrowAsEntryUnavailable();
      }
    };
    auto [opened, folder, seen] = co_await fs.withFolderNow(root, parentPath, std::move(look));
    UploadTarget target;
    target.rootId = root.id;
    target.parentPath = normalizeRelativePath(parentPath, true);
    target.name = name;
    target.size = size;
    if (seen.created) {
      target.tempPath = joinLocalPath(folder.localPath, tempName);
      co_return target;
    }
    const EntryKind kind = seen.kind;
    if (!fs.showHiddenFiles()) {
      std::string local = joinLocalPath(folder.localPath, name);
      const bool hidden = co_await fs.services().hidden->isHidden(std::move(local));
      if (hidden) fail(filecode::kEntryUnavailable);
    }
    if (kind == EntryKind::folder || kind == EntryKind::link || kind == EntryKind::other) {
      fail(filecode::kNameConflict);
    }
    const bool keepBoth = policy == UploadConflictPolicy::keepBoth;
    const bool replace = policy == UploadConflictPolicy::replace;
    if (kind == EntryKind::file && !keepBoth && !replace) fail(filecode::kNameConflict);
    auto createJob = [fd = folder.handle, kind, keepBoth, &target, &createTemp] {
      try {
        if (kind == EntryKind::file && keepBoth)
          target.name = findFreeUploadName(fd->get(), target.name);
        target.replace = kind == EntryKind::file && !keepBoth;
        createTemp(fd->get());
      } catch (...) {
        rethrowAsEntryUnavailable();
      }
    };
    co_await onPool(fs.pool(), std::move(createJob));
    target.tempPath = joinLocalPath(folder.localPath, tempName);
    co_return target;
  };
  co_return co_await fs.withPathLock(rootId, parentPath, action);
}

asio::awaitable<std::vector<UploadTarget>> settleFreeUploadTargets(const SharedRootFileSystem& fs,
                                                                   std::string rootId,
                                                                   std::string parentPath,
                                                                   std::vector<UploadName> files) {
  // Checked on the loop: a name that fails them is left for resolveUploadTarget to refuse.
  std::size_t valid = 0;
  for (; valid < files.size() && files[valid].size >= 0; ++valid) {
    try {
      validateFileName(files[valid].name);
    } catch (const FileOperationException&) {
      break;
    }
  }
  files.resize(valid);
  if (files.empty()) co_return std::vector<UploadTarget>{};
  auto action = [&]() -> asio::awaitable<std::vector<UploadTarget>> {
    const SharedRoot root = fs.findRoot(rootId);
    // The temporary names of the free files, in order, up to the first that is not free.
    auto settle = [&files](const OpenedRoot&, const ResolvedEntry& folder) {
      std::vector<std::string> temps;
      for (const auto& file : files) {
        try {
          if (entryStatusAt(folder.handle->get(), file.name).kind != EntryKind::notFound) break;
          std::string tempName = newTempName();
          createTempIn(folder.handle->get(), tempName);
          temps.push_back(std::move(tempName));
        } catch (...) {
          break;
        }
      }
      return temps;
    };
    auto [opened, folder, temps] = co_await fs.withFolderNow(root, parentPath, std::move(settle));
    std::vector<UploadTarget> targets;
    for (std::size_t i = 0; i < temps.size(); ++i) {
      UploadTarget target;
      target.rootId = root.id;
      target.parentPath = normalizeRelativePath(parentPath, true);
      target.name = std::move(files[i].name);
      target.size = files[i].size;
      target.tempPath = joinLocalPath(folder.localPath, temps[i]);
      targets.push_back(std::move(target));
    }
    co_return targets;
  };
  try {
    co_return co_await fs.withPathLock(rootId, parentPath, action);
  } catch (const FileOperationException&) {
    co_return std::vector<UploadTarget>{};
  }
}

namespace {

// The steps of a commit that touch the folder; runs on the pool.
EntryStatus moveIntoPlace(int folder, const UploadTarget& target, const std::string& tempName,
                          EntryKind finalKind) {
  std::string backup;
  auto restore = [&] {
    if (backup.empty()) return;
    if (entryStatusAt(folder, target.name).kind == EntryKind::notFound) {
      ::renameat(folder, backup.c_str(), folder, target.name.c_str());
    } else {
      ::unlinkat(folder, backup.c_str(), 0);
    }
  };
  try {
    if (finalKind == EntryKind::file) {
      backup = std::string(kReplaceBackupPrefix) + uniqueTempSuffix();
      // The backup is a second name of the old file, so the final name is never empty: a
      // crash at any moment leaves the old or the new content under it. Where the volume
      // has no hard links, the old file is moved aside instead.
      if (::linkat(folder, target.name.c_str(), folder, backup.c_str(), 0) == 0) {
        if (::renameat(folder, tempName.c_str(), folder, target.name.c_str()) != 0) {
          throw std::system_error(errno, std::generic_category(), "renameat");
        }
      } else {
        if (::renameat(folder, target.name.c_str(), folder, backup.c_str()) != 0) {
          const int error = errno;
          backup.clear();
          throw std::system_error(error, std::generic_category(), "renameat");
        }
        if (::renameat2(folder, tempName.c_str(), folder, target.name.c_str(), RENAME_NOREPLACE) !=
            0) {
          throw std::system_error(errno, std::generic_category(), "renameat2");
        }
      }
      ::unlinkat(folder, backup.c_str(), 0);
      backup.clear();
    } else if (::renameat2(folder, tempName.c_str(), folder, target.name.c_str(),
                           RENAME_NOREPLACE) != 0) {
      // Something took the name since it was checked: never overwrite it.
      if (errno == EEXIST) fail(filecode::kNameConflict);
      throw std::system_error(errno, std::generic_category(), "renameat2");
    }
    return entryStatusAt(folder, target.name);
  } catch (const std::system_error& error) {
    restore();
    throw mapFileSystemError(error);
  }
}

}  // namespace

asio::awaitable<FileEntryDto> commitUpload(const SharedRootFileSystem& fs, UploadTarget target,
                                           std::optional<std::span<const unsigned char>> content) {
  auto action = [&]() -> asio::awaitable<FileEntryDto> {
    const SharedRoot root = fs.findRoot(target.rootId);
    const std::string tempName = baseName(target.tempPath);
    if (!tempName.starts_with(kUploadTempPrefix)) fail(filecode::kSessionInvalid);
    // The statuses and, when nothing is in the way (a file's usual case), the move itself in
    // the trip that opens the folder.
    struct Seen {
      EntryStatus temp;
      EntryStatus existing;
      std::optional<EntryStatus> stored;
    };
    auto statAndMove = [&target, tempName, content](const OpenedRoot&,
                                                    const ResolvedEntry& folder) {
      if (content) {
        // Outside the mapping below: a failed write is the upload's own failure.
        const int file = openTempIn(folder, target, tempName);
        try {
          writeAllAt(file, content->data(), content->size(), 0);
        } catch (...) {
          ::close(file);
          throw;
        }
        // Closing reports late write errors of some volumes.
        if (::close(file) != 0 && errno != EINTR) {
          throw std::system_error(errno, std::generic_category(), "close");
        }
      }
      try {
        const int fd = folder.handle->get();
        Seen seen{entryStatusAt(fd, tempName), entryStatusAt(fd, target.name), std::nullopt};
        if (dirName(target.tempPath) == folder.localPath && seen.temp.kind == EntryKind::file &&
            seen.temp.sizeBytes == target.size && seen.existing.kind == EntryKind::notFound) {
          seen.stored = moveIntoPlace(fd, target, tempName, EntryKind::notFound);
        }
        return seen;
      } catch (...) {
        rethrowAsEntryUnavailable();
      }
    };
    auto [opened, folder, seen] =
        co_await fs.withFolderNow(root, target.parentPath, std::move(statAndMove));
    if (seen.stored) co_return describeEntry(root.id, target.parentPath, target.name, *seen.stored);
    if (dirName(target.tempPath) != folder.localPath) fail(filecode::kSessionInvalid);
    const EntryStatus& temp = seen.temp;
    const EntryStatus& existing = seen.existing;
    if (temp.kind != EntryKind::file) fail(filecode::kSessionInvalid);
    std::string_view refusal;
    if (temp.sizeBytes != target.size) {
      refusal = filecode::kSizeMismatch;
    } else {
      if (!fs.showHiddenFiles() && existing.kind != EntryKind::notFound) {
        std::string local = joinLocalPath(folder.localPath, target.name);
        const bool hidden = co_await fs.services().hidden->isHidden(std::move(local));
        if (hidden) refusal = filecode::kEntryUnavailable;
      }
      if (refusal.empty() &&
          (existing.kind == EntryKind::folder || existing.kind == EntryKind::link ||
           existing.kind == EntryKind::other ||
           (existing.kind == EntryKind::file && !target.replace))) {
        refusal = filecode::kNameConflict;
      }
    }
    if (!refusal.empty()) {
      co_await deleteTempFile(fs, target);
      fail(refusal);
    }
    auto moveJob = [fd = folder.handle, &target, tempName, kind = existing.kind] {
      return moveIntoPlace(fd->get(), target, tempName, kind);
    };
    const EntryStatus stored = co_await onPool(fs.pool(), std::move(moveJob));
    co_return describeEntry(root.id, target.parentPath, target.name, stored);
  };
  co_return co_await fs.withPathLock(target.rootId, target.parentPath, action);
}

asio::awaitable<void> deleteTempFile(const SharedRootFileSystem& fs, UploadTarget target) {
  try {
    const std::string tempName = baseName(target.tempPath);
    if (!tempName.starts_with(kUploadTempPrefix)) co_return;
    auto op = [&](const SharedRoot&, const OpenedRoot& opened) -> asio::awaitable<void> {
      ResolvedEntry folder = co_await fs.resolveFolder(opened, target.parentPath);
      if (dirName(target.tempPath) != folder.localPath) co_return;
      auto job = [fd = folder.handle, tempName] {
        if (entryStatusAt(fd->get(), tempName).kind == EntryKind::file) {
          ::unlinkat(fd->get(), tempName.c_str(), 0);
        }
      };
      co_await onPool(fs.pool(), std::move(job));
    };
    co_await fs.withRoot(target.rootId, op);
  } catch (...) {
    logTransferFailure("Removing an upload's temporary file", target.parentPath,
                       std::current_exception());
  }
}

asio::awaitable<SharedFd> openUploadTempFile(const SharedRootFileSystem& fs,
                                             const UploadTarget& target) {
  const SharedRoot root = fs.findRoot(target.rootId);
  const std::string tempName = baseName(target.tempPath);
  if (!tempName.starts_with(kUploadTempPrefix)) fail(filecode::kSessionInvalid);
  // Opened in the trip that opens the folder, and only in the folder the target was settled in.
  auto open = [&target, tempName](const OpenedRoot&, const ResolvedEntry& folder) {
    return SharedFd(std::make_shared<const FileDescriptor>(openTempIn(folder, target, tempName)));
  };
  auto opened = co_await fs.withFolderNow(root, target.parentPath, std::move(open));
  co_return std::get<2>(std::move(opened));
}

}  // namespace qv
