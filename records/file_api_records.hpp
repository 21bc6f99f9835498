#pragma once
// The JSON bodies of the file API (platform/protocol/routes.hpp): request bodies of its
// POST routes, reply bodies, and the lines of the streamed tree listing. Paths are relative
// to the shared folder with "/" between names; times in milliseconds count from the epoch.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/enums.hpp"
#include "records/record_codec.hpp"

namespace qv {

struct FileRootDto {
  std::string id;  // the shared folder's id
  std::string name;
  std::optional<std::int64_t> modifiedMs;  // null when it cannot be read
};
QV_RECORD(FileRootDto, id, name, modifiedMs)

// Reply of "roots".
struct FileRootsResponseDto {
  std::vector<FileRootDto> roots;
  bool canWrite = false;         // the caller's write right on this host
  bool deletesUseTrash = false;  // deletes here go to the recycle bin
};
QV_RECORD(FileRootsResponseDto, roots, canWrite, deletesUseTrash)

// Keeps an extension only when, trimmed and lower-cased, it is one to four ASCII letters or
// digits; anything else becomes the empty text.
std::string normalizeFileExtension(std::string_view extension);

// One file or folder inside a shared folder. Every producer, decoding included, goes
// through the constructor, which normalises the extension.
struct FileEntryDto {
  FileEntryDto(std::string rootId, std::string relativePath, std::string name, FileEntryKind kind,
               std::string_view extension, std::optional<std::int64_t> sizeBytes,
               std::optional<std::int64_t> modifiedMs, std::optional<std::string> mimeType)
      : rootId(std::move(rootId)),
        relativePath(std::move(relativePath)),
        name(std::move(name)),
        kind(kind),
        extension(normalizeFileExtension(extension)),
        sizeBytes(sizeBytes),
        modifiedMs(modifiedMs),
        mimeType(std::move(mimeType)) {}

  std::string rootId;
  std::string relativePath;  // for an entry directly in the folder, its name
  std::string name;
  FileEntryKind kind;
  std::string extension;                  // empty for folders and names without a usable extension
  std::optional<std::int64_t> sizeBytes;  // null for folders
  std::optional<std::int64_t> modifiedMs;
  std::optional<std::string> mimeType;  // null for folders and unknown types
};
QV_RECORD(FileEntryDto, rootId, relativePath, name, kind, extension, sizeBytes, modifiedMs,
          mimeType)

inline bool isFolder(const FileEntryDto& entry) { return entry.kind == FileEntryKind::directory; }

// Reply of "list".
struct FileListDto {
  std::vector<FileEntryDto> entries;  // in the host's order
  bool truncated = false;             // the host stopped listing early
};
QV_RECORD(FileListDto, entries, truncated)

// One line of the streamed "tree" reply.
struct FileTreeEventDto {
  static constexpr std::string_view kFile = "file";
  static constexpr std::string_view kError = "error";
  static constexpr std::string_view kDone = "done";

  std::string type;                    // kFile, kError or kDone
  std::optional<FileEntryDto> entry;   // for kFile
  std::optional<std::string> code;     // for kError, such as `kTreeFailed`
  std::optional<std::string> message;  // for kError
};
QV_RECORD(FileTreeEventDto, type, entry, code, message)

// Body of "folder/create".
struct CreateFolderRequestDto {
  std::string pairId;
  std::string rootId;
  std::string parentPath;  // empty for the shared folder itself
  std::string name;
};
QV_RECORD(CreateFolderRequestDto, pairId, rootId, parentPath, name)
QV_RECORD_SECRETS(CreateFolderRequestDto, pairId)

// Body of "entry/rename"; the entry keeps its folder.
struct RenameEntryRequestDto {
  std::string pairId;
  std::string rootId;
  std::string path;
  std::string newName;
};
QV_RECORD(RenameEntryRequestDto, pairId, rootId, path, newName)
QV_RECORD_SECRETS(RenameEntryRequestDto, pairId)

// Body of "entry/delete".
struct DeleteEntryRequestDto {
  std::string pairId;
  std::string rootId;
  std::string path;
  // Null on a first request; the token of a `kTrashUnavailable` answer to confirm a
  // permanent delete.
  std::optional<std::string> permanentRetryToken;
  // The DeleteMode name the user agreed to, "trash" or "permanent"; absent from older peers.
  // A host asked for the trash that would delete permanently refuses with a retry token.
  std::optional<std::string> mode;
};
QV_RECORD(DeleteEntryRequestDto, pairId, rootId, path, permanentRetryToken, mode)
QV_RECORD_SECRETS(DeleteEntryRequestDto, pairId, permanentRetryToken)

// Reply of "entry/delete".
struct DeleteEntryResponseDto {
  std::string deletedPath;
  std::string mode;  // the DeleteMode name applied: "trash" or "permanent"
};
QV_RECORD(DeleteEntryResponseDto, deletedPath, mode)

// One file announced for upload.
struct UploadFileMetadataDto {
  std::string id;  // unique within the request; keys the policies, tickets and conflicts
  std::string name;
  std::int64_t size = 0;
  std::optional<std::string> mimeType;
  std::optional<std::int64_t> modifiedMs;
};
QV_RECORD(UploadFileMetadataDto, id, name, size, mimeType, modifiedMs)

// Body of "upload/prepare".
struct PrepareUploadRequestDto {
  std::string pairId;
  std::optional<std::string> sessionId;  // null opens a new session
  std::string rootId;
  std::string parentPath;
  std::vector<UploadFileMetadataDto> files;
  // File id to an UploadConflictPolicy name; files without an entry are undecided.
  std::map<std::string, std::string> conflictPolicies;
};
QV_RECORD(PrepareUploadRequestDto, pairId, sessionId, rootId, parentPath, files, conflictPolicies)
QV_RECORD_DEFAULTS(PrepareUploadRequestDto, conflictPolicies)
QV_RECORD_SECRETS(PrepareUploadRequestDto, pairId)

// One file's upload ticket.
struct PreparedUploadFileDto {
  std::string token;  // single use, for "upload/content"
  std::string targetName;
};
QV_RECORD(PreparedUploadFileDto, token, targetName)
QV_RECORD_SECRETS(PreparedUploadFileDto, token)

// Reply of "upload/prepare".
struct PrepareUploadResponseDto {
  std::string sessionId;
  std::map<std::string, PreparedUploadFileDto> files;  // per file id of the request
};
QV_RECORD(PrepareUploadResponseDto, sessionId, files)

// One conflict reported by "upload/prepare".
struct UploadConflictDto {
  static constexpr std::string_view kExists = "exists";
  static constexpr std::string_view kReserved = "reserved";

  std::string fileId;
  std::string name;
  std::string reason;  // kExists or kReserved
};
QV_RECORD(UploadConflictDto, fileId, name, reason)

// Body of "upload/cancel".
struct CancelUploadRequestDto {
  std::string pairId;
  std::string sessionId;
};
QV_RECORD(CancelUploadRequestDto, pairId, sessionId)
QV_RECORD_SECRETS(CancelUploadRequestDto, pairId)

}  // namespace qv
