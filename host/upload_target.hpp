#pragma once
// The settled destination of one uploaded file. The name is settled and an empty temporary
// file created beside it before any byte arrives; the bytes go into the temporary file;
// the commit moves it under the final name, so a shared folder never shows a half-written
// file. Used by the host's upload sessions and by uploads into this computer's own shared
// folders.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The first "stem (n).ext" (n = 2...9999) that nothing in the open folder uses, else
// `kNameConflict`. Blocking.
std::string findFreeUploadName(int folderFd, std::string_view name);

// Moves the temporary file under the final name (through a backup of a replaced file).
asio::awaitable<FileEntryDto> commitUpload(const SharedRootFileSystem& fs, UploadTarget target);

// Removes the temporary file if it is still there; never fails.
asio::awaitable<void> deleteTempFile(const SharedRootFileSystem& fs, UploadTarget target);

// The temporary file opened for writing from its start, reached through the root without
// following links. Platform errors pass as std::system_error; a missing folder or temporary
// file is `kSessionInvalid`.
asio::awaitable<SharedFd> openUploadTempFile(const SharedRootFileSystem& fs,
                                             const UploadTarget& target);

}  // namespace qv
