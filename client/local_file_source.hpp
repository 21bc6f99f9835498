#pragma once
// "This Device": the same operations as a peer's source, done directly on this computer's
// shared folders through the host's file layer (the same per-folder chains), without HTTP
// and without the pairing and rights checks of the file API. Failures of the file layer
// are FileOperationException with the host's codes; a preparation with conflicts fails
// with the same PeerApiError `kNameConflict` a peer answers.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/file_source.hpp"
#include "host/upload_target.hpp"

namespace qv {

inline constexpr const char* kOpenFileFailedMessage = "Open file failed";

// An entry of this device to hand to the system (open with, drag out).
struct LocalFileItem {
  FileRootDto root;
  FileEntryDto entry;
};

// Runs on the local paths of the items, in item order.
using LocalFilesAction = std::function<asio::awaitable<void>(std::vector<std::string> paths)>;

class LocalFileSource : public FileSource {
 public:
  explicit LocalFileSource(ProviderContainer& container) : container_(container) {}

  asio::awaitable<RootListing> loadRoots() override;
  asio::awaitable<FileListDto> listFolder(std::string rootId, std::string path,
                                          CancelTokenPtr cancel) override;
  std::unique_ptr<EntryStream> streamTree(FileRootDto root, FileEntryDto folder,
                                          CancelTokenPtr cancel) override;
  asio::awaitable<FileContentStream> openContent(FileRootDto root, FileEntryDto entry,
                                                 CancelTokenPtr cancel) override;
  asio::awaitable<FileEntryDto> makeFolder(FileRootDto root, std::string parentPath,
                                           std::string name) override;
  asio::awaitable<FileEntryDto> renameItem(FileRootDto root, FileEntryDto entry,
                                           std::string newName) override;
  // Any retry token means the user confirmed a permanent delete. After a refused trash the
  // item must still be the one seen then; another one stays (ItemChangedError).
  asio::awaitable<DeleteEntryResponseDto> deleteItem(
      FileRootDto root, FileEntryDto entry,
      std::optional<std::string> permanentRetryToken) override;
  // Asked for the trash with the setting off, or with a bin that refuses: kTrashUnavailable.
  asio::awaitable<DeleteEntryResponseDto> deleteAsAgreed(FileRootDto root, FileEntryDto entry,
                                                         DeleteMode agreed) override;
  // Hands the entry to its default application through the native channel, else shows it
  // in the file manager; a std::filesystem::filesystem_error "Open file failed" when neither
  // worked.
  asio::awaitable<void> openItem(FileRootDto root, FileEntryDto entry) override;
  // The token of each prepared file is its file id.
  asio::awaitable<PrepareUploadResponseDto> prepareUpload(
      FileRootDto root, std::string parentPath, std::vector<UploadFileMetadataDto> files,
      std::map<std::string, std::string> conflictPolicies,
      std::optional<std::string> sessionId) override;
  // A failed upload keeps its reservation: the same file may be sent again with its token.
  asio::awaitable<FileEntryDto> uploadContent(CancelTokenPtr cancel, std::string fileId,
                                              std::string contentType,
                                              SendProgressCallback progress, std::string sessionId,
                                              std::int64_t size, ByteProducer stream,
                                              std::string token) override;
  asio::awaitable<void> cancelUpload(std::string sessionId) override;
  asio::awaitable<void> recordDownload(FileRootDto root, FileEntryDto entry) override;
  asio::awaitable<void> recordSave(FileRootDto root, FileEntryDto entry,
                                   std::string localPath) override;
  std::string displayName() const override;
  DeviceType peerDeviceType() const override { return DeviceType::thisDevice; }
  HistoryParty historyParty() const override;

  bool knowsUploadSession(const std::string& sessionId) const {
    return reservations_.contains(sessionId);
  }

  // Opens each item's root and resolves the item through the shared-root checks
  // (containment, links, hidden pieces), every root staying open while the next items are
  // resolved; then runs `action(paths)` (an awaitable) on all local paths in item order and
  // answers its result. Platform file-system errors are `kEntryUnavailable`; other failures
  // pass unchanged.
  template <class Action>
  auto withLocalFiles(std::vector<LocalFileItem> items, Action action)
      -> decltype(action(std::declval<std::vector<std::string>>()));

 private:
  asio::awaitable<void> openLocalFiles(std::vector<LocalFileItem> items, LocalFilesAction action);

  // One prepared file of a session.
  struct Reservation {
    UploadTarget target;
    bool tempFileGone = false;  // a failed attempt removed it; the next one makes it again
    bool receiving = false;
    bool canceled = false;
  };
  using ReservationPtr = std::shared_ptr<Reservation>;

  asio::awaitable<FileEntryDto> receive(const ReservationPtr& reservation, CancelTokenPtr cancel,
                                        SendProgressCallback progress, ByteProducer stream);

  asio::awaitable<DeleteEntryResponseDto> deleteIn(FileRootDto root, FileEntryDto entry,
                                                   DeleteMode mode, bool confirmedRetry);

  ProviderContainer& container_;
  // downloadKey -> fingerprint of the item whose trash was refused, until its retry.
  std::map<std::string, std::string> refusedTrash_;
  std::map<std::string, std::map<std::string, ReservationPtr>> reservations_;
  std::map<std::string, FileRootDto> sessionRoots_;
};

asio::awaitable<OpenedFileSource> openThisDeviceSource(ProviderContainer& container);

template <class Action>
auto LocalFileSource::withLocalFiles(std::vector<LocalFileItem> items, Action action)
    -> decltype(action(std::declval<std::vector<std::string>>())) {
  using Result = typename detail::AwaitableValue<decltype(action(
      std::declval<std::vector<std::string>>()))>::type;
  if constexpr (std::is_void_v<Result>) {
    LocalFilesAction run = [&action](std::vector<std::string> paths) -> asio::awaitable<void> {
      co_await action(std::move(paths));
    };
    co_await openLocalFiles(std::move(items), std::move(run));
  } else {
    std::optional<Result> result;
    LocalFilesAction run = [&action,
                            &result](std::vector<std::string> paths) -> asio::awaitable<void> {
      result.emplace(co_await action(std::move(paths)));
    };
    co_await openLocalFiles(std::move(items), std::move(run));
    co_return std::move(*result);
  }
}

// The screens' way to hand files of "This Device" to the system: `source.withLocalFiles`.
template <class Action>
auto runLocalFileOperation(LocalFileSource& source, std::vector<LocalFileItem> items, Action action)
    -> decltype(action(std::declval<std::vector<std::string>>())) {
  return source.withLocalFiles(std::move(items), std::move(action));
}

}  // namespace qv
