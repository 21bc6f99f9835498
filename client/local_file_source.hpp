#pragma once
// "This Device": the same operations as a peer's source, done directly on this computer's
// shared folders through the host's file layer (the same per-folder chains), without HTTP
// and without the pairing and rights checks of the file API.

#include "client/file_source.hpp"

namespace qv {

inline constexpr const char* kLocalChangesUnavailable =
    "Changing shared folders from this device is not available in this build";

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
  asio::awaitable<DeleteEntryResponseDto> deleteItem(
      FileRootDto root, FileEntryDto entry,
      std::optional<std::string> permanentRetryToken) override;
  asio::awaitable<void> openItem(FileRootDto root, FileEntryDto entry) override;
  asio::awaitable<PrepareUploadResponseDto> prepareUpload(
      FileRootDto root, std::string parentPath, std::vector<UploadFileMetadataDto> files,
      std::map<std::string, std::string> conflictPolicies,
      std::optional<std::string> sessionId) override;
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

 private:
  ProviderContainer& container_;
};

asio::awaitable<OpenedFileSource> openThisDeviceSource(ProviderContainer& container);

}  // namespace qv
