#pragma once
// One interface for browsing and changing the files of a device: a paired computer over the
// file API, or this computer itself. Both record a history entry after each successful
// change and after downloads and saves.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "client/byte_reader.hpp"
#include "client/cancel_token.hpp"
#include "client/peer_api_client.hpp"
#include "host/history_sink.hpp"
#include "platform/state/provider_container.hpp"
#include "records/device.hpp"
#include "records/enums.hpp"
#include "records/favorite_device.hpp"
#include "records/file_api_records.hpp"

namespace qv {

namespace asio = boost::asio;

struct RootListing {
  std::vector<FileRootDto> roots;
  bool canWrite = false;
  bool deletesUseTrash = false;
};

// The bytes of one file and the length its source announced.
struct FileContentStream {
  ByteReader stream;
  std::optional<std::int64_t> length;
};

// Entries of a tree listing as they come; none at the end.
class EntryStream {
 public:
  virtual ~EntryStream() = default;
  virtual asio::awaitable<std::optional<FileEntryDto>> next() = 0;
};

// Who the other side of a history entry is.
struct HistoryParty {
  RecentFileDirection direction = RecentFileDirection::local;
  std::optional<std::string> fingerprint;
  std::string alias;
  DeviceType deviceType = DeviceType::thisDevice;
};

class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual asio::awaitable<RootListing> loadRoots() = 0;
  virtual asio::awaitable<FileListDto> listFolder(std::string rootId, std::string path,
                                                  CancelTokenPtr cancel) = 0;
  virtual std::unique_ptr<EntryStream> streamTree(FileRootDto root, FileEntryDto folder,
                                                  CancelTokenPtr cancel) = 0;
  // Throws PeerApiError (code `kRateLimit` when the peer refused for its rate limit).
  virtual asio::awaitable<FileContentStream> openContent(FileRootDto root, FileEntryDto entry,
                                                         CancelTokenPtr cancel) = 0;
  virtual asio::awaitable<FileEntryDto> makeFolder(FileRootDto root, std::string parentPath,
                                                   std::string name) = 0;
  virtual asio::awaitable<FileEntryDto> renameItem(FileRootDto root, FileEntryDto entry,
                                                   std::string newName) = 0;
  virtual asio::awaitable<DeleteEntryResponseDto> deleteItem(
      FileRootDto root, FileEntryDto entry, std::optional<std::string> permanentRetryToken) = 0;
  // A first delete in the mode the user agreed to. Asked for the trash, a source that would
  // delete permanently fails with kTrashUnavailable instead (a peer with a retry token), so
  // the user's trash confirmation never ends as a permanent delete.
  virtual asio::awaitable<DeleteEntryResponseDto> deleteAsAgreed(FileRootDto root,
                                                                 FileEntryDto entry,
                                                                 DeleteMode agreed) = 0;
  virtual asio::awaitable<void> openItem(FileRootDto root, FileEntryDto entry) = 0;
  virtual asio::awaitable<PrepareUploadResponseDto> prepareUpload(
      FileRootDto root, std::string parentPath, std::vector<UploadFileMetadataDto> files,
      std::map<std::string, std::string> conflictPolicies,
      std::optional<std::string> sessionId) = 0;
  virtual asio::awaitable<FileEntryDto> uploadContent(CancelTokenPtr cancel, std::string fileId,
                                                      std::string contentType,
                                                      SendProgressCallback progress,
                                                      std::string sessionId, std::int64_t size,
                                                      ByteProducer stream, std::string token) = 0;
  virtual asio::awaitable<void> cancelUpload(std::string sessionId) = 0;
  virtual asio::awaitable<void> recordDownload(FileRootDto root, FileEntryDto entry) = 0;
  virtual asio::awaitable<void> recordSave(FileRootDto root, FileEntryDto entry,
                                           std::string localPath) = 0;
  virtual std::string displayName() const = 0;
  virtual DeviceType peerDeviceType() const = 0;
  virtual HistoryParty historyParty() const = 0;
};

struct OpenedFileSource {
  std::shared_ptr<FileSource> source;
  std::vector<FileRootDto> roots;
  bool canWrite = false;
  bool deletesUseTrash = false;
};

// A new history entry for this action, handed to the history store; its failure reaches
// the caller.
asio::awaitable<void> recordFileHistory(ProviderContainer& container, const FileSource& source,
                                        const FileRootDto& root, const FileEntryDto& entry,
                                        RecentFileAction action,
                                        std::optional<std::string> localPath = std::nullopt,
                                        std::optional<std::string> oldRelativePath = std::nullopt,
                                        HistoryPace pace = HistoryPace::burst);
// The same after a change made through `source`; a failure to record never fails the change.
asio::awaitable<void> recordChangeHistory(ProviderContainer& container, const FileSource& source,
                                          const FileRootDto& root, const FileEntryDto& entry,
                                          RecentFileAction action,
                                          std::optional<std::string> oldRelativePath = std::nullopt,
                                          HistoryPace pace = HistoryPace::burst);

// The history entry of a finished upload, taken now and stored behind it: the next file
// does not wait for the store's write. Entries keep the order of the calls.
void recordUploadInBackground(ProviderContainer& container, const FileSource& source,
                              asio::any_io_executor executor, const FileRootDto& root,
                              const FileEntryDto& entry);

class RemoteFileSource : public FileSource {
 public:
  RemoteFileSource(ProviderContainer& container, Device device, FavoriteDevice favorite);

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
  asio::awaitable<DeleteEntryResponseDto> deleteItem(
      FileRootDto root, FileEntryDto entry,
      std::optional<std::string> permanentRetryToken) override;
  asio::awaitable<DeleteEntryResponseDto> deleteAsAgreed(FileRootDto root, FileEntryDto entry,
                                                         DeleteMode agreed) override;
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
  std::string displayName() const override { return favorite_.displayName(); }
  DeviceType peerDeviceType() const override { return device_.deviceType; }
  HistoryParty historyParty() const override;

  const Device& device() const { return device_; }
  const FavoriteDevice& favorite() const { return favorite_; }
  bool knowsUploadSession(const std::string& sessionId) const {
    return uploadSessions_.contains(sessionId);
  }

 private:
  PeerApiClient& api();

  ProviderContainer& container_;
  Device device_;
  FavoriteDevice favorite_;
  struct UploadSession {
    FileRootDto root;
    std::set<std::string> pending;
  };
  std::map<std::string, UploadSession> uploadSessions_;
};

inline constexpr const char* kRemoteOpenUnsupported = "Remote open is not supported";
inline constexpr std::chrono::seconds kRepairPromptDelay{2};

class UnsupportedOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Pairs when needed, then asks the peer for its roots. None when pairing did not succeed or
// the peer no longer knows this device (the re-pair prompt follows then).
asio::awaitable<std::optional<DeviceRootsResult>> fetchDeviceRoots(ProviderContainer& container,
                                                                   Device device);
asio::awaitable<std::optional<OpenedFileSource>> openPeerSource(ProviderContainer& container,
                                                                Device device);

}  // namespace qv
