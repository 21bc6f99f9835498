#pragma once
// The state an uploads panel draws: one item per file in the order added, the items of the
// destination's current session, the running transfers' cancel handles and a few marks.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/cancel_token.hpp"
#include "client/upload_source.hpp"
#include "records/enums.hpp"
#include "records/file_api_records.hpp"

namespace qv {

struct UploadItem {
  explicit UploadItem(UploadSourcePtr source) : source(std::move(source)) {}
  UploadSourcePtr source;
  UploadItemStatus status = UploadItemStatus::preparing;
  std::int64_t bytesSent = 0;
  std::optional<std::string> token;
  std::optional<std::string> targetName;
  std::optional<FileEntryDto> result;
  std::optional<std::string> error;
  std::optional<std::chrono::steady_clock::time_point> lastProgressAt;
  CancelTokenPtr cancelHandle;  // of its running transfer
  // Its last transfer ended without an answer from the destination (the connection was cut).
  bool cutOff = false;
  // Transfers and copies reading its source now; a panel that ends meanwhile releases the
  // source when the last of them is done.
  int sourceReaders = 0;

  const std::string& shownName() const { return targetName ? *targetName : source->name(); }
};
using UploadItemPtr = std::shared_ptr<UploadItem>;

struct UploadPanelState {
  std::vector<UploadItemPtr> items;
  std::vector<UploadItemPtr> batch;
  std::vector<CancelTokenPtr> cancelHandles;
  std::optional<std::string> sessionId;
  std::optional<std::int64_t> batchStartedMs;
  bool closing = false;
  bool receiverCanceled = false;
  bool started = false;
  int keepAwakeCount = 0;

  // Any item preparing, queued, uploading or saving.
  bool hasActiveUploads() const;
  bool canAddUploadFiles() const { return !(hasActiveUploads() && !sessionId); }
  std::int64_t uploadedBytes() const;
  std::int64_t uploadTotalBytes() const;
  // Uploaded, failed or canceled items of the batch.
  std::size_t finishedInBatch() const;
};

}  // namespace qv
