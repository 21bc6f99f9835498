#include "screens/transfers/browser_file_drag.hpp"

#include <QCoreApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "client/download_cache.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "screens/browser/browser_page_session.hpp"
#include "screens/transfers/drag_out.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::screens {
namespace {

namespace asio = boost::asio;

const log::Logger kLogger("BrowserFileDragItem");
constexpr const char* kPrepareFailed = "Could not prepare a file drag";

class QtDragPlatform final : public DragPlatform {
 public:
  bool buttonHeld() const override {
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
  }
  Qt::DropAction run(std::unique_ptr<QMimeData> data, const QImage& picture,
                     Qt::DropActions offered) override {
    // Owned by the application, not by the tile (which may go while the drag runs): the
    // platform serves the data from it after exec returns and deletes it when the target is
    // done with it.
    auto* drag = new QDrag(QCoreApplication::instance());
    drag->setMimeData(data.release());
    if (!picture.isNull()) {
      drag->setPixmap(QPixmap::fromImage(picture));
      drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    }
    return drag->exec(offered, Qt::CopyAction);
  }
};

void answerOnGui(shell::QtBridge* bridge, std::function<void(DragPaths)> ready, DragPaths paths) {
  bridge->postToGui(
      [ready = std::move(ready), paths = std::move(paths)]() mutable { ready(std::move(paths)); });
}

asio::awaitable<void> fetchCopies(shell::QtBridge* bridge, std::shared_ptr<DownloadCache> cache,
                                  std::vector<LocalFileItem> items,
                                  std::function<void(DragPaths)> ready) {
  DragPaths paths(items.size());
  if (cache) {
    // Queued together, so that they download side by side; then each is waited for.
    for (const auto& item : items) cache->enqueueDownload(item.root, item.entry);
    for (std::size_t i = 0; i < items.size(); ++i) {
      paths[i] = co_await cache->ensureLocalCopy(items[i].root, items[i].entry);
      if (!paths[i]) {
        kLogger.warning(kPrepareFailed,
                        "the download of " + items[i].entry.relativePath + " did not complete");
      }
    }
  } else {
    kLogger.warning(kPrepareFailed, "the page has no downloads");
  }
  answerOnGui(bridge, std::move(ready), std::move(paths));
}

// The accesses of one drag of this device's files, on the app loop.
struct LocalHolds {
  LocalHolds(shell::QtBridge* bridge, std::size_t count, std::function<void(DragPaths)> ready)
      : bridge(bridge),
        released(bridge->appLoop()),
        paths(count),
        pending(count),
        ready(std::move(ready)) {}

  void answer(std::size_t index, std::optional<std::string> path) {
    paths[index] = std::move(path);
    if (--pending == 0) answerOnGui(bridge, std::move(ready), paths);
  }
  void release() {
    done = true;
    released.set();
  }

  shell::QtBridge* bridge;
  OneShotEvent released;  // set by the release; every held file waits on it
  bool done = false;
  DragPaths paths;
  std::size_t pending;
  std::function<void(DragPaths)> ready;
};

asio::awaitable<void> holdLocalFile(std::shared_ptr<LocalFileSource> source, LocalFileItem item,
                                    std::shared_ptr<LocalHolds> holds, std::size_t index) {
  bool answered = false;
  std::exception_ptr failure;
  try {
    auto hold = [&holds, &answered,
                 index](std::vector<std::string> paths) -> asio::awaitable<void> {
      if (holds->done || paths.empty()) co_return;  // given back before it was ready
      answered = true;
      holds->answer(index, paths.front());
      co_await holds->released.wait();
    };
    std::vector<LocalFileItem> items{std::move(item)};
    auto holding = runLocalFileOperation(*source, std::move(items), hold);
    co_await std::move(holding);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    kLogger.warning(answered ? "Could not release file drag access" : kPrepareFailed,
                    log::exceptionText(failure));
  }
  if (!answered) holds->answer(index, std::nullopt);
}

}  // namespace

std::shared_ptr<DragPlatform> qtDragPlatform() {
  return std::make_shared<QtDragPlatform>();
}

std::function<void()> PeerDragFiles::prepare(std::vector<LocalFileItem> items,
                                             std::function<void(DragPaths)> ready) {
  auto* bridge = bridge_;
  bridge_->postToLoop([bridge, downloads = downloads_, items = std::move(items),
                       ready = std::move(ready)]() mutable {
    auto cache = downloads ? downloads() : nullptr;
    spawnDetached(bridge->appLoop(), "prepare a file drag",
                  fetchCopies(bridge, std::move(cache), std::move(items), std::move(ready)));
  });
  return {};
}

std::function<void()> LocalDragFiles::prepare(std::vector<LocalFileItem> items,
                                              std::function<void(DragPaths)> ready) {
  auto holds = std::make_shared<LocalHolds>(bridge_, items.size(), std::move(ready));
  auto* bridge = bridge_;
  bridge_->postToLoop([bridge, source = source_, holds, items = std::move(items)]() mutable {
    for (std::size_t i = 0; i < items.size(); ++i) {
      spawnDetached(bridge->appLoop(), "hold a dragged file",
                    holdLocalFile(source, std::move(items[i]), holds, i));
    }
  });
  return [bridge, holds] { bridge->postToLoop([holds] { holds->release(); }); };
}

// One drag of a tile, from its start to the platform's return.
struct BrowserFileDrag::Run {
  ~Run() {
    if (release) release();
  }
  std::shared_ptr<DragFileProvider> provider;
  std::function<void()> release;  // until the drag starts; then the hold has it
  std::unique_ptr<DragAccessHold> hold;
  DragPaths paths;
};

BrowserFileDrag::BrowserFileDrag(QObject* parent) : QObject(parent), bound_(dragAccessBound()) {}

BrowserFileDrag::~BrowserFileDrag() {
  cancelRun();
}

void BrowserFileDrag::setSession(QObject* session) {
  if (session_ == session) return;
  cancelRun();
  session_ = session;
  Q_EMIT changed();
}

void BrowserFileDrag::setEntryKey(const QString& key) {
  if (entryKey_ == key) return;
  // A reused tile shows another entry now.
  cancelRun();
  entryKey_ = key;
  Q_EMIT changed();
}

void BrowserFileDrag::setController(BrowserController* controller) {
  cancelRun();
  controller_ = controller;
}

// Made on the first drag: a page holds many tiles and few of them are ever dragged.
const std::shared_ptr<DragPlatform>& BrowserFileDrag::platform() {
  if (!platform_) platform_ = qtDragPlatform();
  return platform_;
}

const std::shared_ptr<BrowserClock>& BrowserFileDrag::clock() {
  if (!clock_) clock_ = std::make_shared<QtBrowserClock>();
  return clock_;
}

BrowserController* BrowserFileDrag::controller() const {
  if (controller_) return controller_;
  auto* session = qobject_cast<BrowserPageSession*>(session_);
  return session ? session->controller() : nullptr;
}

void BrowserFileDrag::cancelRun() {
  run_.reset();
}

void BrowserFileDrag::begin() {
  held_ = true;
  if (run_ || running_) return;  // one drag at a time, and nothing added to a running one
  BrowserController* page = controller();
  if (!page || !page->mounted()) return;
  const std::string key = entryKey_.toStdString();
  std::optional<FileEntryDto> own;
  for (const FileEntryDto* entry : page->visibleEntries()) {
    if (downloadKey(*entry) == key) {
      own = *entry;
      break;
    }
  }
  if (!own || own->kind == FileEntryKind::directory) return;
  // A drag of a tile that is not selected selects it and anchors the range there.
  if (page->selectionMode()) {
    const auto& selected = page->selectedKeys();
    if (std::find(selected.begin(), selected.end(), key) == selected.end()) {
      page->toggleEntrySelection(entryKey_);
    }
  }
  std::vector<FileEntryDto> others;
  if (page->selectionMode()) {
    for (const FileEntryDto* entry : page->selectedVisibleEntries()) others.push_back(*entry);
  }
  std::vector<LocalFileItem> items;
  for (auto& entry : dragEntries(*own, others, page->selectionMode())) {
    auto root = page->locateEntryRoot(entry.rootId);
    if (!root) {
      kLogger.warning(kPrepareFailed, "no shared folder " + entry.rootId);
      if (items.empty()) return;  // the tile's own file: no drag
      continue;
    }
    items.push_back(LocalFileItem{*root, std::move(entry)});
  }

  std::shared_ptr<DragFileProvider> provider;
  if (makeProvider_) {
    provider = makeProvider_(*page);
  } else {
    const BrowserDragServices services = page->dragServices();
    if (page->isLocal()) {
      if (auto local = std::dynamic_pointer_cast<LocalFileSource>(services.source)) {
        provider = std::make_shared<LocalDragFiles>(services.bridge, std::move(local));
      }
    } else {
      provider = std::make_shared<PeerDragFiles>(services.bridge, services.downloads);
    }
  }
  if (!provider) {
    kLogger.warning(kPrepareFailed, "the page's files cannot be reached");
    return;
  }
  auto run = std::make_shared<Run>();
  run->provider = provider;
  run_ = run;
  std::weak_ptr<Run> weak = run;
  QPointer<BrowserFileDrag> self(this);
  run->release = provider->prepare(std::move(items), [self, weak](DragPaths paths) {
    auto current = weak.lock();
    if (!self || !current || self->run_ != current) return;
    self->filesReady(current, std::move(paths));
  });
}

void BrowserFileDrag::end() {
  held_ = false;
  // Not started yet: it never will; an access taken for it goes back now.
  cancelRun();
}

void BrowserFileDrag::endPress(QQuickItem* button) {
  if (!button || !button->window()) return;
  // A move off the button is what makes it let go of a press without a click or a cancel.
  const QPointF outside(-1, -1);
  QMouseEvent away(QEvent::MouseMove, outside, button->mapToScene(outside),
                   button->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(button, &away);
}

void BrowserFileDrag::filesReady(const std::shared_ptr<Run>& run, DragPaths paths) {
  run->paths = std::move(paths);
  if (run->paths.empty() || !run->paths.front()) {
    kLogger.info("A file drag did not start: the dragged file is not available");
    cancelRun();
    return;
  }
  // Started from the event loop, never inside the pointer handler that asked for it.
  QPointer<BrowserFileDrag> self(this);
  QTimer::singleShot(0, this, [run, self] { execute(run, self); });
}

void BrowserFileDrag::execute(std::shared_ptr<Run> run, QPointer<BrowserFileDrag> self) {
  if (!self || self->run_ != run) return;
  if (!self->held_ || !self->platform()->buttonHeld()) {
    kLogger.info("A file drag did not start: the button was let go before its files were ready");
    self->cancelRun();
    return;
  }
  self->run_.reset();
  self->running_ = run;
  std::vector<std::string> paths;
  for (const auto& path : run->paths) {
    if (path) paths.push_back(*path);
  }
  if (run->release) {
    run->hold =
        std::make_unique<DragAccessHold>(self->clock(), std::move(run->release), self->bound_);
    run->release = nullptr;
  }
  // Kept here: the tile, and its members, may go while the drag runs.
  const auto platform = self->platform();
  const QImage picture = self->picture_;
  self->setDragging(true);
  kLogger.info("Started a drag of " + std::to_string(paths.size()) + " file(s)");
  const Qt::DropAction action = platform->run(dragMimeData(paths), picture, Qt::CopyAction);
  // The tile may have gone while the drag ran; the drag's own state is still here.
  if (run->hold) run->hold->dragEnded();
  kLogger.info(action == Qt::IgnoreAction ? "A file drag ended without a drop"
                                          : "A file drag ended with a copy");
  if (!self) return;
  if (self->running_ == run) self->running_.reset();
  self->setDragging(false);
}

void BrowserFileDrag::setDragging(bool on) {
  if (dragging_ == on) return;
  dragging_ = on;
  Q_EMIT draggingChanged();
}

}  // namespace qv::screens
