#pragma once
// What the uploads panel shows, read from a snapshot of its queue's state: taken on the app
// loop, handed to the GUI thread whole, and turned into the panel's controls without Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/upload_panel_state.hpp"
#include "screens/transfers/transfer_rules.hpp"

namespace qv::screens {

struct UploadRowSnapshot {
  std::string id;  // the source's id: the row's key
  std::string name;
  std::string extension;
  std::int64_t size = 0;
  std::int64_t bytesSent = 0;
  UploadItemStatus status = UploadItemStatus::preparing;
  std::optional<std::string> error;
  bool hasResult = false;
  bool operator==(const UploadRowSnapshot&) const = default;
};

struct UploadPanelSnapshot {
  std::vector<UploadRowSnapshot> rows;
  TransferProgress progress;
  bool anyActive = false;
  bool hasSession = false;
  bool closing = false;
  bool started = false;
  bool shown = true;
};

// On the app loop, from the queue's state.
UploadPanelSnapshot snapshotOf(const UploadPanelState& state, bool shown);

enum class BottomAction { cancel, done, close };

struct UploadPanelControls {
  BottomAction bottom = BottomAction::close;
  bool addEnabled = false;
  bool dropEnabled = false;
  bool retryAll = false;
  bool progressCard = false;
  bool operator==(const UploadPanelControls&) const = default;
};

bool isActiveUpload(UploadItemStatus status);
UploadPanelControls controlsOf(const UploadPanelSnapshot& snapshot, bool desktop = true);
// A failed row offers a retry only while nothing is active.
bool rowRetry(const UploadRowSnapshot& row, const UploadPanelSnapshot& snapshot);
// An uploaded row with its stored entry offers rename and delete.
bool rowMenu(const UploadRowSnapshot& row);

}  // namespace qv::screens
