#pragma once
// Reading a drop onto an upload region: which drags are refused (our own, marked by a private
// MIME type), the per-item answers of one drop (the first answer of each item counts, an item
// that never answers is left out after 10 s), and turning the dropped file URIs into upload
// sources (regular local files only, links followed).

#include <QList>
#include <QMimeData>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "client/upload_source.hpp"
#include "screens/browser/browser_clock.hpp"

namespace qv::screens {

// Carried by every drag that starts inside this application.
inline constexpr const char* kOwnDragMimeType = "application/x-quorvane-own-drag";
inline constexpr std::chrono::milliseconds kDroppedItemTimeout{10000};

bool isOwnDrag(const QMimeData* data);

// The local path of a dropped URI: only file URIs of this computer (no host, or
// "localhost"); none for anything else, so `file://host/x` never becomes `/host/x`.
std::optional<std::filesystem::path> localPathOfDroppedUri(const QUrl& uri);

// Blocking (run it on the pool): the upload source of a regular file at `path`, links
// followed; none for a folder, a missing entry, a device or a pipe. The file is opened
// without blocking and checked on its descriptor, so an entry swapped meanwhile for a FIFO is
// never waited on.
UploadSourcePtr droppedFileSource(const std::filesystem::path& path);
// Blocking: the sources of the URIs in their order; failures are logged and left out.
std::vector<UploadSourcePtr> droppedSources(const std::vector<QUrl>& uris);

// The answers of one drop's items. Each item is answered by `answer` (the URI or none) or by
// its timer; only its first answer counts. When the last item is answered, `done` runs once
// with the URIs in item order, the empty places left out.
class DroppedItemsReader : public std::enable_shared_from_this<DroppedItemsReader> {
 public:
  using Done = std::function<void(std::vector<QUrl>)>;
  DroppedItemsReader(std::shared_ptr<BrowserClock> clock, std::size_t items, Done done);
  ~DroppedItemsReader();

  // Starts the item's timer unless it was answered already.
  void wait(std::size_t item);
  void answer(std::size_t item, std::optional<QUrl> uri);
  bool finished() const { return finished_; }

 private:
  struct Item {
    bool answered = false;
    std::optional<BrowserClock::Id> timer;
    std::optional<QUrl> uri;
  };
  void complete();

  std::shared_ptr<BrowserClock> clock_;
  std::vector<Item> items_;
  std::size_t pending_;
  Done done_;
  bool finished_ = false;
};

}  // namespace qv::screens
