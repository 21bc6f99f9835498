/*
 * Copies the upload queue's live state into plain values, then works out from that copy alone what
 * the panel offers. snapshotOf reads the items themselves, so it belongs on the loop that owns
 * them; controlsOf, rowRetry and rowMenu need only its result. The anyActive flag, gathered while
 * the rows are built, then steers the bottom button, adding, dropping, retrying and the progress
 * card.
 */
#include "screens/transfers/upload_panel_rules.hpp"

#include <algorithm>
#include <cctype>

namespace qv::screens {
namespace {

// Takes what follows the last dot, in lower case: "a.tar.GZ" gives "gz". A name with no dot, with
// its only dot in front (".profile") or with a dot at the end ("notes.") gives an empty string.
std::string extensionOf(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext = name.substr(dot + 1);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which the
  // bytes of a UTF-8 name can be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

bool isActiveUpload(UploadItemStatus status) {
  return status == UploadItemStatus::preparing || status == UploadItemStatus::queued ||
         status == UploadItemStatus::uploading || status == UploadItemStatus::saving;
}

UploadPanelSnapshot snapshotOf(const UploadPanelState& state, bool shown) {
  UploadPanelSnapshot snapshot;
  snapshot.rows.reserve(state.items.size());
  for (const auto& item : state.items) {
    UploadRowSnapshot row;
    row.id = item->source->id();
    // Once a result exists its name replaces the shown one, and the extension below follows
    // whichever name was chosen.
    row.name = item->result ? item->result->name : item->shownName();
    row.extension = extensionOf(row.name);
    row.size = item->source->size();
    row.bytesSent = item->bytesSent;
    row.status = item->status;
    row.error = item->error;
    row.hasResult = item->result.has_value();
    snapshot.anyActive = snapshot.anyActive || isActiveUpload(item->status);
    snapshot.rows.push_back(std::move(row));
  }
  // Progress is summed over the batch, a separate list from the items that make the rows, so its
  // file count can differ from the number of rows.
  auto& progress = snapshot.progress;
  progress.direction = TransferDirection::upload;
  progress.fileCount = static_cast<int>(state.batch.size());
  for (const auto& item : state.batch) {
    progress.totalBytes += item->source->size();
    progress.doneBytes += item->bytesSent;
    const auto status = item->status;
    // Failed and canceled items count as finished too, so a batch of three with one failure still
    // reaches 3 of 3.
    if (status == UploadItemStatus::uploaded || status == UploadItemStatus::failed ||
        status == UploadItemStatus::canceled) {
      ++progress.finishedCount;
    }
    if (status == UploadItemStatus::uploading || status == UploadItemStatus::saving) {
      ++progress.activeCount;
      // The first uploading or saving item in batch order gives the name; later ones only raise
      // the active count.
      if (progress.currentName.empty()) progress.currentName = item->shownName();
    }
  }
  progress.doneBytesForEstimate = progress.doneBytes;
  progress.startedAtMs = state.batchStartedMs;
  snapshot.hasSession = state.sessionId.has_value();
  snapshot.closing = state.closing;
  snapshot.started = state.started;
  snapshot.shown = shown;
  return snapshot;
}

UploadPanelControls controlsOf(const UploadPanelSnapshot& snapshot, bool desktop) {
  UploadPanelControls controls;
  // True for an empty list as well, so a panel without rows and with nothing active shows "done".
  const bool allUploaded =
      std::all_of(snapshot.rows.begin(), snapshot.rows.end(),
                  [](const auto& row) { return row.status == UploadItemStatus::uploaded; });
  const bool anyFailed =
      std::any_of(snapshot.rows.begin(), snapshot.rows.end(),
                  [](const auto& row) { return row.status == UploadItemStatus::failed; });
  // Activity is tested first: one upload still running keeps "cancel" whatever the other rows say.
  // With nothing active, one uploaded and one failed row give "close".
  controls.bottom = snapshot.anyActive ? BottomAction::cancel
                    : allUploaded      ? BottomAction::done
                                       : BottomAction::close;
  // Closed only during a first preparation: no session yet for added files to join.
  const bool preparingFirst = snapshot.anyActive && !snapshot.hasSession;
  controls.addEnabled = !preparingFirst;
  controls.dropEnabled = desktop && !snapshot.closing && !preparingFirst && snapshot.shown;
  controls.retryAll = anyFailed && !snapshot.anyActive;
  controls.progressCard = snapshot.started && snapshot.anyActive;
  return controls;
}

bool rowRetry(const UploadRowSnapshot& row, const UploadPanelSnapshot& snapshot) {
  return row.status == UploadItemStatus::failed && !snapshot.anyActive;
}

bool rowMenu(const UploadRowSnapshot& row) {
  return row.status == UploadItemStatus::uploaded && row.hasResult;
}

}  // namespace qv::screens
