/*
 * Connects the uploads panel on the GUI thread with an upload queue that lives on the app loop.
 * Commands travel to the loop as coroutines through onLoop(); state comes back as snapshots, which
 * apply() spreads over the item list, the progress card and the button controls. The two sides
 * share only LoopSide, whose members are used on the loop once the panel is built. Change notices
 * are merged and snapshots spaced by an interval, so a busy queue cannot flood the GUI.
 */
#include "screens/transfers/upload_panel_model.hpp"

#include <QPointer>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/logger/logger.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::screens {

namespace asio = boost::asio;

namespace {

using QueueAction = std::function<asio::awaitable<void>(std::shared_ptr<UploadQueue>)>;

// Holds the action (and what its coroutine captured) for as long as it runs.
asio::awaitable<void> runQueueAction(QueueAction action, std::shared_ptr<UploadQueue> queue) {
  // A lambda coroutine reaches its captures through the closure object, not through its own frame.
  // If the action died at the first suspension, the item id captured in withItem() would dangle.
  co_await action(std::move(queue));
}

}  // namespace

// The part of the panel that lives on the app loop.
struct UploadPanelModel::LoopSide {
  std::shared_ptr<UploadQueue> queue;
  bool dirty = false;  // a change not yet taken into a snapshot
};

UploadPanelModel::UploadPanelModel(UploadPanelServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      clock_(services_.clock ? services_.clock : std::make_shared<QtBrowserClock>()),
      loopSide_(std::make_shared<LoopSide>()),
      gridView_(services_.gridView) {
  loopSide_->queue = services_.queue;
  progress_.setUpload(true);
  QPointer<UploadPanelModel> self(this);
  auto* bridge = services_.bridge;
  // Weak, because the queue holds the listener and LoopSide holds the queue: a strong pointer
  // would close a cycle and neither would be freed.
  std::weak_ptr<LoopSide> weakSide = loopSide_;
  // Runs on the loop at every change: one notice per snapshot still to be taken.
  services_.queue->setListener([weakSide, bridge, self] {
    auto side = weakSide.lock();
    // Ten changes before the next snapshot post one notice, as only the first finds the flag
    // clear.
    if (!side || side->dirty) return;
    side->dirty = true;
    bridge->postToGui([self] {
      if (self) self->onDirty();
    });
  });
  // The first picture: every initial file preparing.
  requestSnapshot();
}

UploadPanelModel::~UploadPanelModel() {
  // Reports an empty list when close() has not reported yet, so the callback runs exactly once
  // over the panel's life.
  if (!closedOnce_ && services_.closed) services_.closed({});
  // The captured side keeps the queue alive until this has run. The listener goes first, so that
  // ending the panel sends no more notices.
  services_.bridge->postToLoop([side = loopSide_] {
    side->queue->setListener({});
    side->queue->endPanel();
  });
}

QStringList UploadPanelModel::destination() const {
  QStringList parts{services_.rootName};
  // Empty parts are skipped: a path of "a//b/" adds just "a" and "b" after the root's name.
  for (const auto& part : services_.parentPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    parts << part;
  }
  return parts;
}

QString UploadPanelModel::bottomAction() const {
  switch (controls_.bottom) {
    case BottomAction::cancel:
      return QStringLiteral("cancel");
    case BottomAction::done:
      return QStringLiteral("done");
    case BottomAction::close:
      return QStringLiteral("close");
  }
  return {};
}

void UploadPanelModel::onDirty() {
  // A request on its way may have read the state before this change, so the notice is remembered
  // rather than dropped; the end of the interval acts on it.
  if (requesting_ || cooling_) {
    dirtyAgain_ = true;
    return;
  }
  requestSnapshot();
}

void UploadPanelModel::requestSnapshot() {
  requesting_ = true;
  QPointer<UploadPanelModel> self(this);
  auto* bridge = services_.bridge;
  bridge->postToLoop([side = loopSide_, bridge, self] {
    // Cleared before the state is read: any change after this point posts a new notice and cannot
    // be lost.
    side->dirty = false;
    auto snapshot = snapshotOf(side->queue->state(), side->queue->shown());
    bridge->postToGui([self, snapshot = std::move(snapshot)]() mutable {
      if (self) self->apply(std::move(snapshot));
    });
  });
}

void UploadPanelModel::apply(UploadPanelSnapshot snapshot) {
  requesting_ = false;
  ++applied_;
  items_.apply(snapshot);
  progress_.setProgress(snapshot.progress);
  // Must come before the snapshot is moved into the member, as it reads the same object.
  const auto controls = controlsOf(snapshot, services_.desktop);
  snapshot_ = std::move(snapshot);
  if (!(controls == controls_)) {
    controls_ = controls;
  }
  // Sent once the items, progress, controls and snapshot are all in place, so handlers see one
  // consistent picture.
  Q_EMIT changed();
  // Later changes wait for the interval; the newest state is taken when it ends.
  cooling_ = true;
  QPointer<UploadPanelModel> self(this);
  clock_->start(kUploadPanelRedrawInterval, [self] {
    if (!self) return;
    self->cooling_ = false;
    // However many notices came during the interval, one request follows, and it takes the newest
    // state. Without any, the panel stays idle until the next notice.
    if (self->dirtyAgain_) {
      self->dirtyAgain_ = false;
      self->requestSnapshot();
    }
  });
}

// The common way for commands to reach the queue. It returns at once; results show up later
// through a snapshot or a posted call.
void UploadPanelModel::onLoop(
    std::function<asio::awaitable<void>(std::shared_ptr<UploadQueue>)> action) {
  services_.bridge->postToLoop(
      [side = loopSide_, action = std::move(action), loop = services_.bridge->appLoop()] {
        asio::co_spawn(loop, runQueueAction(action, side->queue), [](std::exception_ptr error) {
          // A coroutine's exception arrives here and would otherwise vanish unnoticed; the panel
          // goes on working after it.
          if (error) {
            log::Logger("UploadPanel")
                .warning("An upload panel action failed", log::exceptionText(error));
          }
        });
      });
}

void UploadPanelModel::withItem(
    const QString& key,
    std::function<asio::awaitable<void>(std::shared_ptr<UploadQueue>, UploadItemPtr)> action) {
  onLoop([id = key.toStdString(),
          action = std::move(action)](std::shared_ptr<UploadQueue> queue) -> asio::awaitable<void> {
    UploadItemPtr found;
    // The key is resolved on the loop when the action runs, not when the button was pressed. An
    // item that has left the queue by then is not found, and nothing happens.
    for (const auto& item : queue->state().items) {
      if (item->source->id() == id) found = item;
    }
    if (found) co_await action(queue, found);
  });
}

void UploadPanelModel::start() {
  onLoop([](std::shared_ptr<UploadQueue> queue) { return queue->start(); });
}

void UploadPanelModel::pressBottomButton() {
  // Follows the controls of the last applied snapshot, the same ones the button was drawn from.
  // Both done and close lead to close().
  if (controls_.bottom == BottomAction::cancel) {
    confirmCancel();
  } else {
    close();
  }
}

void UploadPanelModel::confirmCancel() {
  onLoop([](std::shared_ptr<UploadQueue> queue) -> asio::awaitable<void> {
    co_await queue->confirmCancelUploads();
  });
}

void UploadPanelModel::close() {
  QPointer<UploadPanelModel> self(this);
  auto* bridge = services_.bridge;
  onLoop([self, bridge](std::shared_ptr<UploadQueue> queue) -> asio::awaitable<void> {
    auto entries = co_await queue->closeUploadPanel();
    // Without a result the panel stays open and nothing is reported.
    if (!entries) co_return;
    bridge->postToGui([self, entries = std::move(*entries)] {
      // Two quick presses can both get this far; the second finds the flag set. It is set before
      // the callback, which also keeps the destructor from reporting an empty list afterwards.
      if (!self || self->closedOnce_) return;
      self->closedOnce_ = true;
      if (self->services_.closed) self->services_.closed(entries);
      Q_EMIT self->closeRequested();
    });
  });
}

void UploadPanelModel::addFiles() {
  // Checked here as well as in the view, since a call can come while adding is disabled.
  if (!controls_.addEnabled) return;
  onLoop([](std::shared_ptr<UploadQueue> queue) { return queue->pickUploadFiles(); });
}

void UploadPanelModel::retry(const QString& key) {
  withItem(key, [](std::shared_ptr<UploadQueue> queue, UploadItemPtr item) {
    return queue->retry(std::move(item));
  });
}

void UploadPanelModel::retryAll() {
  onLoop([](std::shared_ptr<UploadQueue> queue) { return queue->retryFailed(); });
}

void UploadPanelModel::rename(const QString& key) {
  withItem(key, [](std::shared_ptr<UploadQueue> queue, UploadItemPtr item) {
    return queue->uploadedItemAction(std::move(item), UploadedItemAction::rename);
  });
}

void UploadPanelModel::remove(const QString& key) {
  withItem(key, [](std::shared_ptr<UploadQueue> queue, UploadItemPtr item) {
    return queue->uploadedItemAction(std::move(item), UploadedItemAction::delete_);
  });
}

void UploadPanelModel::toggleView() {
  gridView_ = !gridView_;
  // The choice is passed on for its owner to keep; the panel itself switches even without that
  // callback.
  if (services_.setGridView) services_.setGridView(gridView_);
  Q_EMIT changed();
}

void UploadPanelModel::dropFiles(std::vector<UploadSourcePtr> sources) {
  // The closure owns the sources, and runQueueAction() keeps it until the queue has finished with
  // them.
  onLoop([sources = std::move(sources)](std::shared_ptr<UploadQueue> queue) {
    return queue->acceptDroppedUploadFiles(sources);
  });
}

}  // namespace qv::screens

namespace qv::screens {

// Builds the queue and wraps it in a panel, which asks for its first snapshot at once. Nothing
// here calls start(), so the caller has to do that.
std::unique_ptr<UploadPanelModel> makeUploadPanel(
    UploadPanelRequest request, const UploadPanelContext& context,
    std::function<void(std::vector<FileEntryDto>)> closed) {
  UploadQueue::UploadedCallback uploaded;
  // Copied only when set, so the queue otherwise receives an empty callback it can test.
  if (request.storeUploadedCopy) uploaded = request.storeUploadedCopy;
  auto queue = std::make_shared<UploadQueue>(
      context.bridge->appLoop(), uploadDestinationOf(request.source), request.root,
      request.parentPath, request.deletesUseTrash, std::move(request.sources), context.ui,
      context.keepAwake, std::move(uploaded));
  UploadPanelServices services;
  services.bridge = context.bridge;
  services.queue = std::move(queue);
  services.deviceName = QString::fromStdString(request.source->displayName());
  services.deviceType = static_cast<int>(request.source->peerDeviceType());
  services.rootName = QString::fromStdString(request.root.name);
  services.parentPath = QString::fromStdString(request.parentPath);
  services.gridView = context.gridView;
  services.setGridView = context.setGridView;
  services.closed = std::move(closed);
  return std::make_unique<UploadPanelModel>(std::move(services));
}

}  // namespace qv::screens
