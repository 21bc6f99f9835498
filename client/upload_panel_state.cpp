/*
 * Derives the figures of the uploads panel from its items on each call, so no counter has to be
 * kept in step. Activity is judged over all items, while bytes and finished files are summed over
 * the current batch only.
 */
#include "client/upload_panel_state.hpp"

#include <algorithm>

namespace qv {

namespace {

bool isActive(UploadItemStatus status) {
  return status == UploadItemStatus::preparing || status == UploadItemStatus::queued ||
         status == UploadItemStatus::uploading || status == UploadItemStatus::saving;
}

}  // namespace

bool UploadPanelState::hasActiveUploads() const {
  return std::any_of(items.begin(), items.end(),
                     [](const UploadItemPtr& item) { return isActive(item->status); });
}

std::int64_t UploadPanelState::uploadedBytes() const {
  std::int64_t sum = 0;
  // For two files of 100 bytes, one sent and one half sent, this gives 150 of uploadTotalBytes()
  // 200.
  for (const auto& item : batch) sum += item->bytesSent;
  return sum;
}

std::int64_t UploadPanelState::uploadTotalBytes() const {
  std::int64_t sum = 0;
  for (const auto& item : batch) sum += item->source->size();
  return sum;
}

std::size_t UploadPanelState::finishedInBatch() const {
  return static_cast<std::size_t>(
      std::count_if(batch.begin(), batch.end(), [](const UploadItemPtr& item) {
        return item->status == UploadItemStatus::uploaded ||
               item->status == UploadItemStatus::failed ||
               item->status == UploadItemStatus::canceled;
      }));
}

}  // namespace qv
