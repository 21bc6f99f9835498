#pragma once
// The upload queue behind an uploads panel: asks the destination to prepare the files,
// asks the user once about name conflicts, sends the contents with one to four workers
// sharing one index, and stops on a cancel by the user or the receiver. A cancel marks the
// runs it interrupts, so a run still preparing uploads nothing and a session the
// destination granted after the cancel is canceled there too.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/cancel_token.hpp"
#include "client/upload_panel_state.hpp"
#include "client/upload_source.hpp"
#include "platform/async/loop_check.hpp"
#include "platform/keep_awake/keep_awake.hpp"
#include "records/enums.hpp"
#include "records/file_api_records.hpp"
#include "records/ui_port.hpp"

namespace qv {

using UploadProgress = std::function<void(std::uint64_t sent, std::optional<std::uint64_t> total)>;

// What uploads need of a file source (remote device or this device). Failures are
// PeerApiError, or FileOperationException for this device.
class UploadDestination {
 public:
  virtual ~UploadDestination() = default;
  virtual boost::asio::awaitable<PrepareUploadResponseDto> prepareUpload(
      FileRootDto root, std::string parentPath, std::vector<UploadFileMetadataDto> files,
      std::map<std::string, std::string> conflictPolicies,
      std::optional<std::string> sessionId) = 0;
  virtual boost::asio::awaitable<FileEntryDto> uploadContent(
      CancelTokenPtr cancel, std::string fileId, std::string contentType, UploadProgress progress,
      std::string sessionId, std::int64_t size, ByteReader stream, std::string token) = 0;
  virtual boost::asio::awaitable<void> cancelUpload(std::string sessionId) = 0;
  virtual boost::asio::awaitable<DeleteEntryResponseDto> deleteItem(
      FileRootDto root, FileEntryDto entry, std::optional<std::string> permanentRetryToken) = 0;
  virtual boost::asio::awaitable<FileEntryDto> renameItem(FileRootDto root, FileEntryDto entry,
                                                          std::string newName) = 0;
};

class FileSource;
// Uploads into a browser page's file source.
std::shared_ptr<UploadDestination> uploadDestinationOf(std::shared_ptr<FileSource> source);

inline constexpr int kMaxUploadWorkers = 4;
inline constexpr std::int64_t kSingleWorkerFileBytes = 2147483648LL;  // 2 GiB
inline constexpr std::int64_t kTwoWorkerBatchBytes = 4294967296LL;    // 4 GiB
inline constexpr std::chrono::milliseconds kUploadProgressInterval{250};
inline constexpr const char* kCanceledByReceiverReason = "Canceled by receiver";
inline constexpr const char* kLocalConfirmedRetryToken = "local-confirmed";
inline constexpr const char* kDefaultUploadContentType = "application/octet-stream";
// What a host accepts in one prepare: the size of its request body and the files a session
// holds. A run that does not fit goes out in several prepares, and several sessions.
inline constexpr std::size_t kPrepareBodyLimit = 65536;
inline constexpr std::size_t kPrepareBodyMargin = 4096;
inline constexpr std::size_t kUploadSessionFileCap = 1000;

class UploadQueue : public std::enable_shared_from_this<UploadQueue> {
 public:
  // Called after each successful upload to a remote destination and awaited before the
  // item counts as uploaded, so the source it reads is still held; its failure is ignored.
  using UploadedCallback =
      std::function<boost::asio::awaitable<void>(FileEntryDto entry, UploadSourcePtr source)>;
  using Listener = std::function<void()>;

  UploadQueue(boost::asio::any_io_executor executor, std::shared_ptr<UploadDestination> destination,
              FileRootDto root, std::string parentPath, bool deletesUseTrash,
              std::vector<UploadSourcePtr> initialSources, std::shared_ptr<UiPort> ui,
              std::shared_ptr<KeepAwake> keepAwake, UploadedCallback uploaded = {});

  const UploadPanelState& state() const {
    assertOnLoop(executor_);
    return state_;
  }
  // The panel's rebuild.
  void setListener(Listener listener) { listener_ = std::move(listener); }
  bool shown() const { return shown_; }
  // The panel is gone (closed or destroyed by navigation): later results are dropped.
  void detach() { shown_ = false; }
  // The panel's page has left the UI tree: running transfers are canceled, every source
  // still held is released once (a source still being read when its reader ends) and the
  // run's keep-awake holds are given back. Later calls do nothing.
  void endPanel();

  // After the panel's first frame: uploads the initial items.
  boost::asio::awaitable<void> start();
  // Without a joined session the run starts a new session with exactly these items.
  boost::asio::awaitable<void> runUploads(std::vector<UploadItemPtr> items,
                                          std::optional<std::string> joinedSession = std::nullopt);
  int uploadWorkerCount(const std::vector<UploadItemPtr>& uploadList) const;
  boost::asio::awaitable<void> uploadOneFile(UploadItemPtr item, std::string sessionId);
  void cancelAllUploads();

  boost::asio::awaitable<void> addUploadFiles(std::vector<UploadSourcePtr> sources);
  boost::asio::awaitable<void> acceptDroppedUploadFiles(std::vector<UploadSourcePtr> sources);
  boost::asio::awaitable<void> pickUploadFiles();
  boost::asio::awaitable<void> retry(UploadItemPtr item);
  boost::asio::awaitable<void> retryFailed();
  boost::asio::awaitable<bool> confirmCancelUploads();
  // The uploaded entries in item order when the panel closed; none when the close was
  // refused or one is under way.
  boost::asio::awaitable<std::optional<std::vector<FileEntryDto>>> closeUploadPanel();
  boost::asio::awaitable<void> uploadedItemAction(UploadItemPtr item, UploadedItemAction action);
  boost::asio::awaitable<void> deleteUploadedItem(
      UploadItemPtr item, std::optional<std::string> retryToken = std::nullopt);
  boost::asio::awaitable<void> renameUploadedItem(UploadItemPtr item);

 private:
  // The steps of runUploads.
  void beginRun(const std::vector<UploadItemPtr>& items, bool joined);
  boost::asio::awaitable<std::optional<PrepareUploadResponseDto>> prepareRun(
      const std::vector<UploadItemPtr>& run, std::size_t begin, std::size_t end,
      std::optional<std::string> joinedSession, std::uint64_t mark);
  // How many of `items` from `at` on fit one prepare's body, at least one.
  std::size_t prepareChunkSize(const std::vector<UploadItemPtr>& items, std::size_t at,
                               const std::map<std::string, std::string>& policies) const;
  std::vector<UploadItemPtr> queuePrepared(const std::vector<UploadItemPtr>& items,
                                           const PrepareUploadResponseDto& reply);
  boost::asio::awaitable<void> sendRun(std::vector<UploadItemPtr> uploadList, std::string sessionId,
                                       std::uint64_t mark);
  void rebuild();
  void onUploadProgress(UploadItem& item, std::uint64_t sent);
  boost::asio::awaitable<std::optional<std::map<std::string, std::string>>> askConflictPolicy(
      const std::vector<UploadItemPtr>& runItems, const boost::json::object& details);
  boost::asio::awaitable<void> uploadWorker(std::shared_ptr<std::size_t> next,
                                            const std::vector<UploadItemPtr>& uploadList,
                                            std::string sessionId, std::uint64_t cancelMark);
  void markRun(const std::vector<UploadItemPtr>& items, UploadItemStatus status,
               std::optional<std::string> error = std::nullopt);
  // Whether the destination canceled the session: asked after a transfer was cut off
  // without an answer, which is how a receiver's cancel reaches a file that is sending.
  boost::asio::awaitable<bool> receiverCanceledSession(std::string sessionId);
  void takeKeepAwake();
  void dropKeepAwake();
  void cancelRemoteUploadSession(std::string sessionId);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<UploadDestination> destination_;
  FileRootDto root_;
  std::string parentPath_;
  bool deletesUseTrash_;
  std::shared_ptr<UiPort> ui_;
  std::shared_ptr<KeepAwake> keepAwake_;
  UploadedCallback uploaded_;
  Listener listener_;
  UploadPanelState state_;
  bool shown_ = true;
  bool ended_ = false;
  std::uint64_t cancelMark_ = 0;  // raised by every cancelAllUploads
  // Files this queue has prepared in each session, so a joining run never asks for more than
  // the session has room for.
  std::map<std::string, std::size_t> sessionFiles_;
};

}  // namespace qv
