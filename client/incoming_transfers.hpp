#pragma once
// The receiver's record of the uploads being received: per upload session the sending
// device and its files with their progress. Every operation replaces the whole state, so a
// screen may keep the map it was given. Transfers and their files keep the order in which
// they were first announced. Fed by the host's upload sessions (as their
// IncomingTransfersPort) on the app loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/upload_sessions.hpp"
#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/device.hpp"
#include "records/enums.hpp"
#include "records/ordered_map.hpp"

namespace qv {

struct IncomingTransferFile {
  std::string id;
  std::string name;
  std::int64_t size = 0;
  std::int64_t bytesReceived = 0;  // always within 0..size
  ActiveUploadFileStatus status = ActiveUploadFileStatus::queued;
  bool operator==(const IncomingTransferFile&) const = default;
};

struct IncomingTransfer {
  std::string sessionId;
  Device peer;
  OrderedMap<IncomingTransferFile> files;  // by file id
  std::optional<std::int64_t> startedMs;
  bool operator==(const IncomingTransfer&) const = default;
};

using IncomingTransfersState = OrderedMap<IncomingTransfer>;  // by session id

class IncomingTransfersNotifier : public StateNotifier<IncomingTransfersState>,
                                  public IncomingTransfersPort {
 public:
  using FileChange = std::function<IncomingTransferFile(const IncomingTransferFile&)>;

  // The file operations do nothing for an unknown session or file.
  void startIncomingTransfer(const std::string& sessionId, const Device& peer,
                             const std::vector<IncomingFileAnnouncement>& files) override;
  void addIncomingFiles(const std::string& sessionId,
                        const std::vector<IncomingFileAnnouncement>& files) override;
  void updateIncomingFile(const std::string& sessionId, const std::string& fileId,
                          const FileChange& change,
                          std::optional<std::int64_t> startedMs = std::nullopt);
  void markIncomingReceiving(const std::string& sessionId, const std::string& fileId,
                             std::int64_t startedMs) override;
  void setIncomingBytes(const std::string& sessionId, const std::string& fileId,
                        std::int64_t bytes) override;
  void completeIncomingFile(const std::string& sessionId, const std::string& fileId) override;
  void failIncomingFile(const std::string& sessionId, const std::string& fileId,
                        std::int64_t bytes) override;
  void removeIncomingTransfer(const std::string& sessionId) override;
  void clearIncomingTransfers() override;
};

inline const Provider<IncomingTransfersNotifier> incomingTransfersProvider{
    "incomingTransfersProvider",
    [](ProviderContainer&) { return std::make_shared<IncomingTransfersNotifier>(); }};

}  // namespace qv
