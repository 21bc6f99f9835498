#pragma once
// Pieces of dragging files out of the browser: the order of a drag's files, and the hold on a
// local file's shared-root access while its URI is offered. X11 reports no virtual files and
// may never report a drag's end, so the hold is given back when the drag call returns, when
// the tile goes away, or after a bound, whichever comes first, and exactly once.

#include <QMimeData>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/file_api_records.hpp"
#include "screens/browser/browser_clock.hpp"

namespace qv::screens {

inline constexpr std::chrono::milliseconds kDragAccessBound{60000};
// A shorter bound for the end-to-end runs, in milliseconds.
inline constexpr const char* kDragAccessBoundVariable = "QV_DRAG_ACCESS_BOUND_MS";

// kDragAccessBound, or the positive bound the environment gives.
std::chrono::milliseconds dragAccessBound();

// The file URI of a local path, byte for byte: a name that is not UTF-8 keeps its bytes.
QUrl fileUri(const std::string& path);
// What a drag of local files offers: their URIs (text/uri-list) and our own marker, so that
// the application's drop regions refuse it.
std::unique_ptr<QMimeData> dragMimeData(const std::vector<std::string>& paths);

// The entries a drag of `tile` carries: the tile's own first, then, in selection mode, the
// other dragged files in their order (folders and the tile itself left out).
std::vector<FileEntryDto> dragEntries(const FileEntryDto& tile,
                                      const std::vector<FileEntryDto>& dragged, bool selectionMode);

class DragAccessHold {
 public:
  DragAccessHold(std::shared_ptr<BrowserClock> clock, std::function<void()> release,
                 std::chrono::milliseconds bound = kDragAccessBound);
  // The tile went away: released now.
  ~DragAccessHold();
  DragAccessHold(const DragAccessHold&) = delete;
  DragAccessHold& operator=(const DragAccessHold&) = delete;

  // The platform's drag call returned.
  void dragEnded();
  bool released() const { return released_; }
  // Released by the bound because no end came.
  bool forced() const { return forced_; }

 private:
  void releaseNow();

  std::shared_ptr<BrowserClock> clock_;
  std::function<void()> release_;
  std::optional<BrowserClock::Id> timer_;
  std::shared_ptr<DragAccessHold*> alive_;
  bool released_ = false;
  bool forced_ = false;
};

}  // namespace qv::screens
