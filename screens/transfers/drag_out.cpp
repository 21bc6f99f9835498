/*
 * Supplies what a drag out of the browser is built from: the ordered entries, the MIME data with
 * file URIs and marker, and a timed hold on file access. `DragAccessHold` runs its release
 * callback through `releaseNow`, whether the drag call returns, the hold is destroyed or the timer
 * fires. Whichever comes first sets `released_`, and the others then do nothing.
 */
#include "screens/transfers/drag_out.hpp"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <exception>

#include "platform/logger/logger.hpp"
#include "screens/transfers/drop_reader.hpp"

namespace qv::screens {
namespace {

const log::Logger kLogger("BrowserFileDragItem");

bool sameEntry(const FileEntryDto& a, const FileEntryDto& b) {
  return a.rootId == b.rootId && a.relativePath == b.relativePath;
}

}  // namespace

std::chrono::milliseconds dragAccessBound() {
  // The environment is read on the first call only, so changing the variable later has no effect.
  // Text that is no number, zero and negative values give the default.
  static const std::chrono::milliseconds bound = [] {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(kDragAccessBoundVariable, &ok);
    return ok && ms > 0 ? std::chrono::milliseconds(ms) : kDragAccessBound;
  }();
  return bound;
}

QUrl fileUri(const std::string& path) {
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

std::unique_ptr<QMimeData> dragMimeData(const std::vector<std::string>& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> uris;
  for (const auto& path : paths) uris.push_back(fileUri(path));
  data->setUrls(uris);
  data->setData(QString::fromLatin1(kOwnDragMimeType), QByteArray("1"));
  return data;
}

std::vector<FileEntryDto> dragEntries(const FileEntryDto& tile,
                                      const std::vector<FileEntryDto>& dragged,
                                      bool selectionMode) {
  std::vector<FileEntryDto> entries;
  if (tile.kind == FileEntryKind::directory) return entries;
  entries.push_back(tile);
  if (!selectionMode) return entries;
  for (const auto& entry : dragged) {
    // The tile already leads the list, so meeting it again among the dragged entries must not add
    // it twice.
    if (entry.kind == FileEntryKind::directory || sameEntry(entry, tile)) continue;
    entries.push_back(entry);
  }
  return entries;
}

DragAccessHold::DragAccessHold(std::shared_ptr<BrowserClock> clock, std::function<void()> release,
                               std::chrono::milliseconds bound)
    : clock_(std::move(clock)),
      release_(std::move(release)),
      alive_(std::make_shared<DragAccessHold*>(this)) {
  // The timer gets a weak handle, since the hold may be destroyed before a callback runs.
  std::weak_ptr<DragAccessHold*> weak = alive_;
  timer_ = clock_->start(bound, [weak] {
    auto alive = weak.lock();
    if (!alive) return;
    auto* self = *alive;
    // The timer has fired, so its id is cleared first and `releaseNow` does not try to stop it.
    self->timer_.reset();
    if (self->released_) return;
    self->forced_ = true;
    kLogger.warning("Released a file drag's access: the drag's end was not reported");
    self->releaseNow();
  });
}

DragAccessHold::~DragAccessHold() {
  releaseNow();
}

void DragAccessHold::dragEnded() {
  releaseNow();
}

void DragAccessHold::releaseNow() {
  if (timer_) {
    clock_->stop(*timer_);
    timer_.reset();
  }
  if (released_) return;
  // Set before the callback runs, so a nested call or a throwing callback cannot lead to a second
  // release.
  released_ = true;
  try {
    if (release_) release_();
  } catch (const std::exception& error) {
    kLogger.warning("Could not release file drag access", error.what());
  }
}

}  // namespace qv::screens
