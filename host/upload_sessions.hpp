#pragma once
// Upload sessions of paired devices: "upload/prepare" settles and reserves the names and
// hands out one single-use token per file, "upload/content" streams one file's bytes into
// its temporary file and commits it, "upload/cancel" ends a session. The tables live here;
// their expiry runs in the frame's lazy sweep. Every step is reported to the incoming-
// transfer view.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_api_frame.hpp"
#include "host/upload_target.hpp"
#include "platform/async/loop_check.hpp"
#include "platform/state/provider_container.hpp"
#include "records/date_time.hpp"
#include "records/device.hpp"
#include "records/favorite_device.hpp"
#include "records/file_api_records.hpp"

namespace qv {

// One file announced to the incoming-transfer view.
struct IncomingFileAnnouncement {
  std::string id;
  std::string name;  // the name the file will be stored under
  std::int64_t size = 0;
};

// What the sessions report to the receiver's view of incoming uploads (the client side's
// IncomingTransfersNotifier; the default reports nowhere).
class IncomingTransfersPort {
 public:
  virtual ~IncomingTransfersPort() = default;
  virtual void startIncomingTransfer(const std::string& /*sessionId*/, const Device& /*peer*/,
                                     const std::vector<IncomingFileAnnouncement>& /*files*/) {}
  virtual void addIncomingFiles(const std::string& /*sessionId*/,
                                const std::vector<IncomingFileAnnouncement>& /*files*/) {}
  virtual void markIncomingReceiving(const std::string& /*sessionId*/,
                                     const std::string& /*fileId*/, std::int64_t /*startedMs*/) {}
  virtual void setIncomingBytes(const std::string& /*sessionId*/, const std::string& /*fileId*/,
                                std::int64_t /*bytes*/) {}
  virtual void completeIncomingFile(const std::string& /*sessionId*/,
                                    const std::string& /*fileId*/) {}
  virtual void failIncomingFile(const std::string& /*sessionId*/, const std::string& /*fileId*/,
                                std::int64_t /*bytes*/) {}
  virtual void removeIncomingTransfer(const std::string& /*sessionId*/) {}
  virtual void clearIncomingTransfers() {}
};
inline const Provider<IncomingTransfersPort> incomingTransfersPortProvider{
    "incomingTransfersPortProvider",
    [](ProviderContainer&) { return std::make_shared<IncomingTransfersPort>(); }};

class UploadSessions {
 public:
  static constexpr std::size_t kMaxFilesPerSession = 1000;
  static constexpr std::int64_t kIdleMicros = 120'000'000;
  static constexpr std::int64_t kCanceledMarkerMicros = 120'000'000;
  static constexpr std::chrono::milliseconds kProgressInterval{250};
  static constexpr std::size_t kWriteBlock = 1 << 20;  // bytes gathered per write
  // A file no larger is received whole and written in its commit's one trip to the pool: a
  // folder of small files spends more on trips than on bytes.
  static constexpr std::int64_t kWholeBodyBytes = 256 * 1024;

  struct Completion;
  struct SessionFile {
    UploadFileMetadataDto metadata;
    UploadTarget target;
    std::optional<std::string> token;
    bool committed = false;
    bool receiving = false;
    bool canceled = false;
    std::int64_t bytesReceived = 0;
    std::optional<std::chrono::steady_clock::time_point> lastProgressAt;
    std::shared_ptr<Completion> completion;  // while its content is being received
  };
  struct Session {
    std::string id;
    std::string pairId;
    FavoriteDevice device;
    Device peer;
    std::string rootId;
    std::string parentPath;                                                   // as sent
    std::vector<std::pair<std::string, std::shared_ptr<SessionFile>>> files;  // prepare order
    DateTime lastActivity;
    std::optional<DateTime> startedAt;
    bool canceled = false;

    std::shared_ptr<SessionFile> file(const std::string& fileId) const;
  };
  struct CanceledMarker {
    std::string pairId;
    DateTime expiresAt;
  };

  explicit UploadSessions(ProviderContainer& container) : container_(container) {}

  asio::awaitable<void> handlePrepare(FileApiHandlers& handlers, http::Request& request,
                                      http::Response& response);
  asio::awaitable<void> handleContent(FileApiHandlers& handlers, http::Request& request,
                                      http::Response& response);
  asio::awaitable<void> handleCancel(FileApiHandlers& handlers, http::Request& request,
                                     http::Response& response);

  // False when there is no such session, or it belongs to another pair. Answers once every
  // running content request of the session has cleaned up after itself.
  asio::awaitable<bool> cancelUploadSession(std::string id,
                                            std::optional<std::string> pairId = std::nullopt);
  // The server's stop: every session canceled, the markers and the view emptied.
  asio::awaitable<void> cancelAllUploadSessions();
  // Idle sessions (nothing receiving, no activity for 120 s) and expired markers.
  void sweep(DateTime now);

  std::size_t sessionCount() const {
    affinity_.check();
    return sessions_.size();
  }
  std::size_t reservationCount() const {
    affinity_.check();
    return reservedTargets_.size();
  }
  bool hasSession(const std::string& id) const {
    affinity_.check();
    return sessions_.contains(id);
  }
  // The wall clock of the canceled-session markers (the handler set's).
  void setClock(std::function<DateTime()> now) { now_ = std::move(now); }

  static std::string reservationKey(const std::string& rootId, const std::string& parentPath,
                                    const std::string& name);
  static std::string reservationKey(const UploadTarget& target);

 private:
  // What a prepare that passed its checks works on.
  struct PrepareAdmission {
    PrepareUploadRequestDto body;
    FavoriteDevice device;
    std::shared_ptr<Session> existing;  // the joined session, when one was named
  };
  // The targets a prepare reserved (prepare order), the names it must ask about, or the
  // failure that stopped it.
  struct PreparedFiles {
    std::vector<std::pair<std::string, std::shared_ptr<SessionFile>>> files;
    std::vector<UploadConflictDto> conflicts;
    std::optional<ErrorReply> failure;
    std::vector<std::shared_ptr<SessionFile>> targets() const;
  };

  asio::awaitable<std::optional<PrepareAdmission>> admitPrepare(FileApiHandlers& handlers,
                                                                http::Request& request,
                                                                http::Response& response);
  asio::awaitable<PreparedFiles> reserveUploadTargets(const SharedRootFileSystem& fs,
                                                      const PrepareUploadRequestDto& body);
  PrepareUploadResponseDto openPreparedSession(FileApiHandlers& handlers,
                                               const http::Request& request,
                                               PrepareAdmission& admitted, PreparedFiles prepared);
  IncomingTransfersPort& incoming();
  asio::awaitable<void> releaseFiles(const SharedRootFileSystem& fs,
                                     std::vector<std::shared_ptr<SessionFile>> files);
  void finishFailedUploadFile(const std::shared_ptr<Session>& session, const std::string& fileId);
  asio::awaitable<std::size_t> reserveFreeTargets(const SharedRootFileSystem& fs,
                                                  const PrepareUploadRequestDto& body,
                                                  PreparedFiles& out);
  asio::awaitable<void> writeUploadBody(const SharedRootFileSystem& fs, http::Request& request,
                                        const std::shared_ptr<Session>& session,
                                        const std::string& fileId,
                                        const std::shared_ptr<SessionFile>& file);
  asio::awaitable<std::vector<unsigned char>> receiveWholeBody(
      http::Request& request, const std::shared_ptr<Session>& session, const std::string& fileId,
      const std::shared_ptr<SessionFile>& file);
  // Fills `room` from the body, checking the cancel marks and the declared size: the count
  // received, and whether the body ended.
  static asio::awaitable<std::pair<std::size_t, bool>> receiveInto(http::Request& request,
                                                                   std::span<unsigned char> room,
                                                                   const Session& session,
                                                                   SessionFile& file);
  // The incoming-transfer view told the bytes received, at most every 250 ms but at the end.
  void reportReceived(const Session& session, const std::string& fileId, SessionFile& file);

  ProviderContainer& container_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::set<std::string> reservedTargets_;
  std::map<std::string, CanceledMarker> canceledMarkers_;
  std::optional<asio::any_io_executor> executor_;
  LoopAffinity affinity_;
  std::function<DateTime()> now_ = [] {
    return DateTime::nowUtc();
  };  // the app loop, seen by the handlers
};
extern const Provider<UploadSessions> uploadSessionsProvider;

// Adds the three upload routes and the sweep of the sessions (a fileApiExtensions
// installer).
void installUploadRoutes(FileApiHandlers& handlers);

}  // namespace qv
