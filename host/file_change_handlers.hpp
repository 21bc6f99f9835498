#pragma once
// The file API routes that change a shared folder for a paired device with the write
// right: create a folder, rename, and delete into the recycle bin or permanently. A
// refused recycle bin hands out a short-lived retry token bound to the device, the place
// and the item's state, so a permanent delete needs the user's confirmation and never
// removes an item that changed in between. The operations are also used without HTTP by
// the "This Device" source.

#include <boost/asio/awaitable.hpp>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/file_api_frame.hpp"
#include "host/shared_root_file_system.hpp"
#include "platform/state/provider_container.hpp"
#include "records/date_time.hpp"
#include "records/enums.hpp"
#include "records/file_api_records.hpp"

namespace qv {

// The transit name of a case-only rename. It is a reserved name, and not an upload
// temporary, so the stale-upload clean-up never takes the user's item for a leftover.
inline constexpr std::string_view kRenameTransitPrefix = ".quorvane-replace-backup-rename-";

struct DeleteResult {
  std::string path;  // normalised relative path of the removed item
  DeleteMode mode = DeleteMode::permanent;
};

// The recycle bin: the native channel's "moveToTrash" on the host; tests put a fake here.
class TrashService {
 public:
  virtual ~TrashService() = default;
  // True when the item went to the bin; false when the bin refused (or nobody answers).
  virtual asio::awaitable<bool> moveToTrash(std::string localPath);
};
extern const Provider<TrashService> trashServiceProvider;

// "moveToTrash" {"path": localPath}: true means done; false, no reply or an error reply
// mean the bin refused.
asio::awaitable<bool> callMoveToTrash(std::string localPath);

// "file" or "directory", ":", size, ":", modification time in microseconds since 1970.
std::string itemFingerprint(bool isFolder, std::int64_t sizeBytes, std::int64_t modifiedMicros);

asio::awaitable<FileEntryDto> createFolder(const SharedRootFileSystem& fs, std::string rootId,
                                           std::string parentPath, std::string name);
asio::awaitable<FileEntryDto> renameEntry(const SharedRootFileSystem& fs, std::string rootId,
                                          std::string path, std::string newName);
// The item's fingerprint, taken under the folder's lock right before the deletion, so that
// nothing can replace the item in between.
struct DeleteFingerprint {
  std::optional<std::string> expected;  // when set, an item with another fingerprint stays
  std::string seen;                     // set before the deletion is tried
};
// deleteEntry found another item than the one expected; nothing was deleted.
class ItemChangedError : public std::runtime_error {
 public:
  ItemChangedError() : std::runtime_error("The item changed") {}
};

// A folder goes with everything in it; links inside it are removed, never followed.
asio::awaitable<DeleteResult> deleteEntry(const SharedRootFileSystem& fs, TrashService& trash,
                                          std::string rootId, std::string path, DeleteMode mode,
                                          DeleteFingerprint* fingerprint = nullptr);
asio::awaitable<std::string> entryFingerprint(const SharedRootFileSystem& fs, std::string rootId,
                                              std::string path);

// A permanent delete offered after the recycle bin refused.
struct DeleteRetryToken {
  std::string pairId;
  std::string rootId;
  std::string path;  // as sent
  std::string fingerprint;
  DateTime expiresAt;
};

class DeleteRetryTokens {
 public:
  static constexpr std::int64_t kLifetimeMicros = 120'000'000;

  // Stores a new token and answers its text.
  std::string issue(std::string pairId, std::string rootId, std::string path,
                    std::string fingerprint, DateTime now);
  // Removes the token whatever it holds: each token is presented once.
  std::optional<DeleteRetryToken> take(const std::string& token);
  void sweep(DateTime now);
  std::size_t size() const { return tokens_.size(); }

 private:
  std::map<std::string, DeleteRetryToken> tokens_;
};

// The routes' tables, one per application (tokens outlive a restart of the server).
struct FileChangeState {
  DeleteRetryTokens retryTokens;
};
extern const Provider<FileChangeState> fileChangeStateProvider;

asio::awaitable<void> handleCreateFolder(FileApiHandlers& handlers, http::Request& request,
                                         http::Response& response);
asio::awaitable<void> handleRename(FileApiHandlers& handlers, http::Request& request,
                                   http::Response& response);
asio::awaitable<void> handleDelete(FileApiHandlers& handlers, http::Request& request,
                                   http::Response& response);

// Adds the three routes and the token sweep to the handler set (a fileApiExtensions
// installer).
void installFileChangeRoutes(FileApiHandlers& handlers);

}  // namespace qv
