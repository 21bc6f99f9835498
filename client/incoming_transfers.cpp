/*
 * Tracks uploads as they arrive by copying the current state, editing the copy and setting it as
 * the new state. A transfer starts with its files queued; the per-file operations then move a file
 * on to receiving and to completed or failed. They pass a small edit to updateIncomingFile, which
 * does the lookup and the publishing. Nothing here checks the order of statuses, so the caller has
 * to keep it.
 */
#include "client/incoming_transfers.hpp"

#include <algorithm>

namespace qv {

namespace {

// A file id announced twice ends up as one entry with the later name and size.
OrderedMap<IncomingTransferFile> queuedFiles(const std::vector<IncomingFileAnnouncement>& files) {
  OrderedMap<IncomingTransferFile> out;
  for (const auto& file : files) {
    out.insert_or_assign(file.id, IncomingTransferFile{file.id, file.name, file.size, 0,
                                                       ActiveUploadFileStatus::queued});
  }
  return out;
}

// For a size of 100, 120 gives 100 and -5 gives 0. The inner max is needed because std::clamp is
// undefined when its upper bound lies below the lower, as a negative size would make it.
std::int64_t clampBytes(std::int64_t bytes, std::int64_t size) {
  return std::clamp<std::int64_t>(bytes, 0, std::max<std::int64_t>(size, 0));
}

}  // namespace

void IncomingTransfersNotifier::startIncomingTransfer(
    const std::string& sessionId, const Device& peer,
    const std::vector<IncomingFileAnnouncement>& files) {
  IncomingTransfersState next = state();
  // A session id already present gets a new transfer: its old files and start time are gone.
  next.insert_or_assign(sessionId,
                        IncomingTransfer{sessionId, peer, queuedFiles(files), std::nullopt});
  setState(std::move(next));
}

void IncomingTransfersNotifier::addIncomingFiles(
    const std::string& sessionId, const std::vector<IncomingFileAnnouncement>& files) {
  if (files.empty() || !state().contains(sessionId)) return;
  IncomingTransfersState next = state();
  IncomingTransfer& changed = next.at(sessionId);
  // An id that is already there starts over as queued with 0 bytes.
  for (const auto& [id, file] : queuedFiles(files)) changed.files.insert_or_assign(id, file);
  setState(std::move(next));
}

void IncomingTransfersNotifier::updateIncomingFile(const std::string& sessionId,
                                                   const std::string& fileId,
                                                   const FileChange& change,
                                                   std::optional<std::int64_t> startedMs) {
  // Looked up in the current state first, so an unknown id costs no copy and sets no state.
  auto transfer = state().find(sessionId);
  if (transfer == state().end()) return;
  auto file = transfer->second.files.find(fileId);
  if (file == transfer->second.files.end()) return;
  IncomingTransfersState next = state();
  IncomingTransfer& changed = next.at(sessionId);
  changed.files.insert_or_assign(fileId, change(file->second));
  // Without a time, as for byte counts, the earlier start time stays.
  if (startedMs) changed.startedMs = startedMs;
  setState(std::move(next));
}

void IncomingTransfersNotifier::markIncomingReceiving(const std::string& sessionId,
                                                      const std::string& fileId,
                                                      std::int64_t startedMs) {
  updateIncomingFile(
      sessionId, fileId,
      [](IncomingTransferFile file) {
        file.status = ActiveUploadFileStatus::receiving;
        return file;
      },
      startedMs);
}

void IncomingTransfersNotifier::setIncomingBytes(const std::string& sessionId,
                                                 const std::string& fileId, std::int64_t bytes) {
  updateIncomingFile(sessionId, fileId, [bytes](IncomingTransferFile file) {
    file.bytesReceived = clampBytes(bytes, file.size);
    return file;
  });
}

void IncomingTransfersNotifier::completeIncomingFile(const std::string& sessionId,
                                                     const std::string& fileId) {
  updateIncomingFile(sessionId, fileId, [](IncomingTransferFile file) {
    file.bytesReceived = file.size;
    file.status = ActiveUploadFileStatus::completed;
    return file;
  });
}

void IncomingTransfersNotifier::failIncomingFile(const std::string& sessionId,
                                                 const std::string& fileId, std::int64_t bytes) {
  updateIncomingFile(sessionId, fileId, [bytes](IncomingTransferFile file) {
    // The bytes that did arrive stay visible, bounded by the size.
    file.bytesReceived = clampBytes(bytes, file.size);
    file.status = ActiveUploadFileStatus::failed;
    return file;
  });
}

void IncomingTransfersNotifier::removeIncomingTransfer(const std::string& sessionId) {
  if (!state().contains(sessionId)) return;
  IncomingTransfersState next = state();
  next.erase(sessionId);
  setState(std::move(next));
}

void IncomingTransfersNotifier::clearIncomingTransfers() {
  if (state().empty()) return;
  setState(IncomingTransfersState{});
}

}  // namespace qv
