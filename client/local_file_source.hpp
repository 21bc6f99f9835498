#pragma once
// "This Device": the same operations as a peer's source, done directly on this computer's
// shared folders through the host's file layer (the same per-folder chains), without HTTP
// and without the pairing and rights checks of the file API. Failures of the file layer
// are FileOperationException with the host's codes; a preparation with conflicts fails
// with the same PeerApiError "name-conflict" a peer answers.

#include <map>
#include <memory>

#include "client/file_source.hpp"
#include "host/upload_target.hpp"

namespace qv {

inline constexpr const char* kOpenFileFailedMessage = "Open file failed";
inline constexpr const char* kUploadConflictsMessage = "Upload conflicts require a decision";

class LocalFileSource : public FileSource {
 public:
  explicit LocalFileSource(ProviderContainer& container) : container_(container) {}

  asio::awaitable<RootListing> loadRoots() override;
  asio::awaitable<FileListDto> listFolder(std::string rootId, std::string path,
                                          CancelTokenPtr cancel) override;
  std::unique_ptr<EntryStream> streamTree(FileRootDto root, FileEntryDto folder,
                                          CancelTokenPtr cancel) override;
  asio::awaitable<FileContentStream> openContent(FileRootDto root, FileEntryDto entry,
                                                 FileContentPurpose purpose,
                                                 CancelTokenPtr cancel) override;
  asio::awaitable<FileEntryDto> makeFolder(FileRootDto root, std::string parentPath,
                                           std::string name) override;
  asio::awaitable<FileEntryDto> renameItem(FileRootDto root, FileEntryDto entry,
                                           std::string newName) override;
  // Any retry token means the user confirmed a permanent delete.
  asio::awaitable<DeleteEntryResponseDto> deleteItem(
      FileRootDto root, FileEntryDto entry,
      std::optional<std::string> permanentRetryToken) override;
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

 private:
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

  ProviderContainer& container_;
  std::map<std::string, std::map<std::string, ReservationPtr>> reservations_;
  std::map<std::string, FileRootDto> sessionRoots_;
};

asio::awaitable<OpenedFileSource> openThisDeviceSource(ProviderContainer& container);

}  // namespace qv
