#pragma once
// The settled destination of one uploaded file. The name is settled and an empty temporary
// file created beside it before any byte arrives; the bytes go into the temporary file;
// the commit moves it under the final name, so a shared folder never shows a half-written
// file. Used by the host's upload sessions and by uploads into this computer's own shared
// folders.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared_root_file_system.hpp"
#include "records/enums.hpp"
#include "records/file_api_records.hpp"

namespace qv {

inline constexpr std::string_view kUploadTempSuffix = ".part";
inline constexpr int kMaxNumberedName = 9999;

struct UploadTarget {
  std::string rootId;
  std::string parentPath;  // normalised; "" for the shared folder itself
  std::string name;        // the final file name
  std::string tempPath;    // absolute local path of the temporary file
  std::int64_t size = 0;
  bool replace = false;  // an existing file of that name is replaced at the commit
};

// The status of `name` in the open folder, links not followed; notFound when absent.
// Blocking; other failures are std::system_error.
EntryStatus entryStatusAt(int folderFd, const std::string& name);

// `name` split by the platform's rules: the extension runs from the last full stop on,
// unless that stop is the first character.
struct NameParts {
  std::string stem;
  std::string extension;
};
NameParts splitFileName(std::string_view name);
// stem + " (" + n + ")" + extension.
std::string numberedFileName(std::string_view name, int n);

// Settles the target under the lock of its folder and creates its empty temporary file.
asio::awaitable<UploadTarget> resolveUploadTarget(const SharedRootFileSystem& fs,
                                                  std::string rootId, std::string parentPath,
                                                  std::string name, std::int64_t size,
                                                  std::optional<UploadConflictPolicy> policy);

// A file of one prepare: the name to settle it under and its declared size.
struct UploadName {
  std::string name;
  std::int64_t size = 0;
};
// The targets of a prepare's files whose names are free, in order, under one lock of their
// folder and in one trip to the pool: as resolveUploadTarget would settle each. Stops before
// the first file that is not that simple (its name taken, invalid, or its temporary file not
// made), which the caller settles with resolveUploadTarget; empty when the folder itself
// fails, which resolveUploadTarget then reports.
asio::awaitable<std::vector<UploadTarget>> settleFreeUploadTargets(const SharedRootFileSystem& fs,
                                                                   std::string rootId,
                                                                   std::string parentPath,
                                                                   std::vector<UploadName> files);

// The first "stem (n).ext" (n = 2...9999) that nothing in the open folder uses, else
// `kNameConflict`. Blocking.
std::string findFreeUploadName(int folderFd, std::string_view name);

// Moves the temporary file under the final name (through a backup of a replaced file). Given
// `content` (a small file received whole), the temporary file is written with it and closed
// first, in the same trip to the pool: its platform errors pass as std::system_error.
asio::awaitable<FileEntryDto> commitUpload(
    const SharedRootFileSystem& fs, UploadTarget target,
    std::optional<std::span<const unsigned char>> content = std::nullopt);

// Writes all of `data` at `offset`, in pieces; std::system_error on failure. Blocking.
void writeAllAt(int fd, const unsigned char* data, std::size_t size, std::uint64_t offset);

// Removes the temporary file if it is still there; never fails.
asio::awaitable<void> deleteTempFile(const SharedRootFileSystem& fs, UploadTarget target);

// The temporary file opened for writing from its start, reached through the root without
// following links. Platform errors pass as std::system_error; a missing folder or temporary
// file is `kSessionInvalid`.
asio::awaitable<SharedFd> openUploadTempFile(const SharedRootFileSystem& fs,
                                             const UploadTarget& target);

}  // namespace qv
