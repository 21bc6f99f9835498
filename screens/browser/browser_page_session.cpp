/*
 * Wires one browser page together: the controller, its actions, an adapter through which the
 * controller scrolls the page's view, and a mirror of the download states. A change in the
 * controller runs readState, which signals only real differences, and a new listing also starts
 * refreshDownloads. That looks up the listing's downloads on the loop and posts a snapshot back to
 * the GUI, where the mirror applies it and the entries model tells the tiles. The parts refer to
 * each other directly, so the order of setup and teardown matters.
 */
#include "screens/browser/browser_page_session.hpp"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <algorithm>

#include "client/download_cache.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::screens {

namespace {
QEasingCurve standardCurve() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment({0.4, 0.0}, {0.2, 1.0}, {1.0, 1.0});
  return curve;
}
}  // namespace

// The page's ListView or GridView as the controller's reveal and keys see it. Offsets count
// from the top of the content (the view's originY, less its top margin); the range holds the
// view's margins, so that the last row can be scrolled clear of the bottom bar over it.
class ViewViewport : public RevealViewport {
 public:
  explicit ViewViewport(BrowserController& controller) : controller_(controller) {}
  QPointer<QQuickItem> view;

  bool hasScrollPosition() const override { return view != nullptr; }
  double offset() const override {
    return view ? view->property("contentY").toDouble() - origin() : 0;
  }
  double maxExtent() const override {
    if (!view) return 0;
    // Content of 2000 with margins of 10 and 60 in a view of 800 gives 1270. Content shorter than
    // the view gives 0, which also keeps the clamps below valid.
    return std::max(0.0, view->property("contentHeight").toDouble() + margin("topMargin") +
                             margin("bottomMargin") - view->height());
  }
  std::optional<double> viewportHeight() const override {
    if (!view || view->height() <= 0) return std::nullopt;
    return view->height();
  }
  bool tileBuilt(const QString& key) const override { return tileOf(key) != nullptr; }
  std::optional<double> tileOffset(const QString& key, double alignment) const override {
    QQuickItem* tile = tileOf(key);
    if (!tile) return std::nullopt;
    const double top = tile->y() - origin();
    // Alignment 0 puts the tile at the top of the view and 1 at the bottom. For a tile of 48 at
    // 1000 in a view of 800, 0.25 gives 1000 - 188 = 812.
    const double at = top - alignment * (view->height() - tile->height());
    return std::clamp(at, 0.0, maxExtent());
  }
  void jumpTo(double to) override {
    if (!view) return;
    // A running animation would overwrite the new contentY at its next step.
    stopAnimation();
    view->setProperty("contentY", std::clamp(to, 0.0, maxExtent()) + origin());
  }
  void animateTo(double to, int durationMs) override {
    if (!view) return;
    stopAnimation();
    // No start value is set, so the scroll begins at the current contentY. The animation deletes
    // itself once stopped, and the QPointer in animation_ then becomes null.
    animation_ = new QPropertyAnimation(view, "contentY", view);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(standardCurve());
    animation_->setEndValue(std::clamp(to, 0.0, maxExtent()) + origin());
    animation_->start(QAbstractAnimation::DeleteWhenStopped);
  }
  void ensureVisible(const QString& key, double alignment, int durationMs) override {
    if (auto to = tileOffset(key, alignment)) animateTo(*to, durationMs);
  }

 private:
  double origin() const {
    return view ? view->property("originY").toDouble() - margin("topMargin") : 0;
  }
  double margin(const char* name) const { return view ? view->property(name).toDouble() : 0; }
  void stopAnimation() {
    if (animation_) animation_->stop();
  }
  // Gives null when the key has no row or the view has not created that row's delegate; tileBuilt
  // and tileOffset rest on this.
  QQuickItem* tileOf(const QString& key) const {
    if (!view) return nullptr;
    const int row = controller_.entries()->rowOfKey(key.toStdString());
    if (row < 0) return nullptr;
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item),
                              Q_ARG(int, row));
    return item;
  }

  BrowserController& controller_;
  QPointer<QPropertyAnimation> animation_;
};

// Shared with closures that may outlive the session. The weak pointer lets refreshDownloads find
// the cache without keeping it alive.
struct BrowserPageSession::LoopSide {
  std::weak_ptr<DownloadCache> downloads;
};

BrowserPageSession::BrowserPageSession(BrowserServices services, QObject* parent)
    : QObject(parent),
      loopSide_(std::make_shared<LoopSide>()),
      bridge_(services.bridge),
      ui_(services.ui),
      keepAwake_(services.keepAwake) {
  // Wraps the factory so that the cache it makes is also noted in loopSide_. This has to happen
  // before services is copied and moved below.
  if (auto make = std::move(services.makeDownloads)) {
    services.makeDownloads = [make, side = loopSide_] {
      auto downloads = make();
      side->downloads = downloads;
      return downloads;
    };
  }
  if (!services.showUploadPanel) {
    // The launcher is looked up at each call, so one that is set later is still found. Without
    // one, the sources are released, on the loop if there is a bridge, and the request is reported
    // as closed with no files.
    services.showUploadPanel = [launcher = uploadPanel_, bridge = bridge_](
                                   UploadPanelRequest request,
                                   std::function<void(std::vector<FileEntryDto>)> closed) {
      if (*launcher) {
        (*launcher)(std::move(request), std::move(closed));
        return;
      }
      auto release = [sources = std::move(request.sources)] {
        for (const auto& source : sources) source->release();
      };
      bridge ? bridge->postToLoop(std::move(release)) : release();
      closed({});
    };
  }
  // Copied before the move empties services, and after the hooks above were replaced, so the
  // actions get the same hooks.
  BrowserServices forActions = services;
  controller_ = new BrowserController(std::move(services), this);
  actions_ = new BrowserActions(*controller_, forActions, this);
  connect(controller_, &BrowserController::openRequested, actions_,
          &BrowserActions::openEntryAction);
  viewport_ = std::make_unique<ViewViewport>(*controller_);
  controller_->setViewport(viewport_.get());
  connect(controller_, &BrowserController::downloadsChanged, this,
          &BrowserPageSession::refreshDownloads);
  // The tiles read their downloads from the mirror, through the entries' roles.
  BrowserEntriesModel* entries = controller_->entries();
  entries->setDownloads([this](const std::string& key) { return downloads_.tileDownloadOf(key); });
  connect(&downloads_, &DownloadStateModel::entryChanged, entries,
          [entries](const QString& key) { entries->downloadChanged(key.toStdString()); });
  connect(controller_, &BrowserController::changed, this, [this] {
    readState();
    // Only a new listing changes which entries the mirror has to look at.
    const auto& entries = controller_->locations().back().entries;
    if (entries != shownEntries_) refreshDownloads();
  });
  readState();
}

// Caches what the page reads and emits stateChanged only if one of the four values differs. A
// selected file counts only in selection mode.
void BrowserPageSession::readState() {
  const auto& entries = controller_->locations().back().entries;
  const int listed = entries ? static_cast<int>(entries->size()) : 0;
  const int visible = controller_->entries()->rowCount();
  const bool file = controller_->selectionMode() && controller_->selectionCounts().files > 0;
  const auto& error = controller_->loadError();
  const QString errorText = error ? QString::fromStdString(qv::loadErrorText(
                                        *error, controller_->displayName().toStdString()))
                                  : QString();
  if (listed == listedCount_ && visible == visibleCount_ && file == selectionHasFile_ &&
      errorText == loadErrorText_)
    return;
  loadErrorText_ = errorText;
  listedCount_ = listed;
  visibleCount_ = visible;
  selectionHasFile_ = file;
  Q_EMIT stateChanged();
}

void BrowserPageSession::tapEntry(int row) {
  BrowserEntriesModel* model = controller_->entries();
  if (row < 0 || row >= model->rowCount()) return;
  actions_->openEntryAction(
      model->data(model->index(row), BrowserEntriesModel::KeyRole).toString());
}

// The members, viewport_ and downloads_ among them, are destroyed before the QObject base deletes
// its children. The controller therefore outlives both and has to be detached from them here.
BrowserPageSession::~BrowserPageSession() {
  // The actions reach the controller until they are gone.
  delete actions_;
  // The controller reads the viewport, and its entries the mirror, until they are gone.
  controller_->setViewport(nullptr);
  controller_->entries()->setDownloads(nullptr);
}

QQuickItem* BrowserPageSession::entryView() const {
  return viewport_->view;
}

void BrowserPageSession::setEntryView(QQuickItem* view) {
  if (viewport_->view == view) return;
  viewport_->view = view;
  Q_EMIT entryViewChanged();
}

void BrowserPageSession::pageRemoved() {
  controller_->unmount();
}

// Runs one lookup at a time. Calls that arrive meanwhile only set refreshAgain_, so any number of
// them leads to a single further run.
void BrowserPageSession::refreshDownloads() {
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  refreshing_ = true;
  shownEntries_ = controller_->locations().back().entries;
  QPointer<BrowserPageSession> self(this);
  auto* bridge = bridge_;
  // The closure holds its own copy of the listing handle and never reads the session's members on
  // the loop; self is tested only back on the GUI side.
  bridge_->postToLoop([bridge, self, side = loopSide_, entries = shownEntries_] {
    DownloadSnapshot snapshot;
    // Without a cache or a listing the empty snapshot is still posted back, as only the reply
    // clears refreshing_.
    if (auto downloads = side->downloads.lock(); downloads && entries) {
      for (const auto& entry : *entries) {
        if (entry.kind == FileEntryKind::directory) {
          if (downloads->findFolderDownloadGroup(entry))
            snapshot.activeFolders.push_back(downloadKey(entry));
        } else if (auto item = downloads->findDownload(entry)) {
          snapshot.items.push_back(
              {downloadKey(entry), item->status, item->bytesDone, item->totalBytes});
        }
      }
    }
    bridge->postToGui([self, snapshot = std::move(snapshot)]() mutable {
      if (!self) return;
      // Must be cleared before the rerun below, which would otherwise just set refreshAgain_ and
      // return.
      self->refreshing_ = false;
      self->downloads_.apply(std::move(snapshot));
      if (self->refreshAgain_) {
        self->refreshAgain_ = false;
        self->refreshDownloads();
      }
    });
  });
}

}  // namespace qv::screens
