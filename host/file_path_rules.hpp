#pragma once
// The pure rules of the shared folders: wire paths, new names, temporary names, and how an
// entry is described. Nothing here touches the disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/folder_path.hpp"
#include "records/file_api_records.hpp"

namespace qv {

inline constexpr std::string_view kUploadTempPrefix = ".quorvane-upload-";
inline constexpr std::string_view kReplaceBackupPrefix = ".quorvane-replace-backup-";

// What a path is, asked without following links.
enum class EntryKind { file, folder, link, notFound, other };

// The status of an entry as read through its folder, without following links.
struct EntryStatus {
  EntryKind kind = EntryKind::notFound;
  std::int64_t sizeBytes = 0;
  std::int64_t modifiedMs = 0;  // since 1970, rounded down
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The relative path unchanged when it passes the wire rules, else `kEntryUnavailable`.
// The rules follow the file system the host runs on: on Windows a ":" would name a stream
// and a "\" separate folders, so both are refused there; on Linux they are ordinary
// characters of a name, and every file the host lists can be reached.
std::string normalizeRelativePath(std::string_view path, bool allowEmpty = true,
                                  PathStyle style = kHostPathStyle);
// Nothing when `name` may be given to a new entry, else `kInvalidName`. ":" and "\" as in
// normalizeRelativePath; the other characters and device names Windows refuses stay refused
// everywhere, so that a shared folder keeps names every peer can save.
void validateFileName(std::string_view name, PathStyle style = kHostPathStyle);
bool isReservedTempName(std::string_view name);
// Microseconds since 1970, "-", and a fresh random number.
std::string uniqueTempSuffix();
// The pieces of a checked relative path (none for the root).
std::vector<std::string> relativePathPieces(std::string_view relative);
// parent + "/" + name, or name when the parent is the root.
std::string joinRelativePath(std::string_view parent, std::string_view name);
// The MIME type of an extension (without the point, any case), or none.
std::optional<std::string> mimeTypeForExtension(std::string_view extension);
// The extension of a file name: after its last full stop, none for ".hidden" or no stop.
std::string fileNameExtension(std::string_view name);
// The FileEntryDto of a file or folder by the description rules.
FileEntryDto describeEntry(const std::string& rootId, std::string_view parentRelative,
                           const std::string& name, const EntryStatus& status);

}  // namespace qv
