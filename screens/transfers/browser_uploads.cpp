/*
 * Hands a page's files to upload panels and feeds the page's drops back into the page. The session
 * gets a launcher callback that leads to `open`, which gathers the panel's context by going to the
 * app loop and back, and then to `present`, which builds the panel and emits it. Drops run the
 * other way: `dropStarting` notes the folder, and `dropFiles` later passes that folder and the
 * sources to the controller. On the early exits here, sources are released and a pending `closed`
 * callback gets an empty list.
 */
#include "screens/transfers/browser_uploads.hpp"

#include <QQmlEngine>

#include "platform/keep_awake/keep_awake.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::screens {

namespace {

// With a bridge the release runs later on the app loop, and without one it runs at once on the
// calling thread. An empty list posts nothing.
void releaseOnLoop(shell::QtBridge* bridge, std::vector<UploadSourcePtr> sources) {
  if (sources.empty()) return;
  auto release = [sources = std::move(sources)] {
    for (const auto& source : sources) source->release();
  };
  if (bridge) {
    bridge->postToLoop(std::move(release));
  } else {
    release();
  }
}
}  // namespace

BrowserUploads::BrowserUploads(QObject* parent) : QObject(parent) {}

BrowserUploads::~BrowserUploads() {
  // The session may outlive this object, so its launcher is taken back. `session_` is a QPointer
  // and reads as null if the session went first.
  if (session_) session_->setUploadPanelLauncher({});
}

void BrowserUploads::setSession(BrowserPageSession* session) {
  if (session_ == session) return;
  // The old session must lose its launcher before `session_` changes, or it would go on opening
  // panels here.
  if (session_) session_->setUploadPanelLauncher({});
  QObject::disconnect(controllerChanged_);
  session_ = session;
  if (session_) {
    QPointer<BrowserUploads> self(this);
    auto* bridge = session_->controller()->dragServices().bridge;
    // The callback holds this object only weakly but keeps the bridge itself, so a request that
    // arrives after this object is gone still gets its sources released on the loop and its
    // `closed` answered.
    session_->setUploadPanelLauncher([self, bridge](UploadPanelRequest request, Closed closed) {
      if (self) {
        self->open(std::move(request), std::move(closed));
        return;
      }
      releaseOnLoop(bridge, std::move(request.sources));
      closed({});
    });
    controllerChanged_ = connect(session_->controller(), &BrowserController::changed, this,
                                 &BrowserUploads::readDropEnabled);
  }
  // The connection reports later changes only, so the present state is read once here. This also
  // turns drops off when the session was set to null.
  readDropEnabled();
  Q_EMIT sessionChanged();
}

void BrowserUploads::setSettings(BrowserSettings* settings) {
  if (settings_ == settings) return;
  settings_ = settings;
  Q_EMIT settingsChanged();
}

void BrowserUploads::readDropEnabled() {
  BrowserController* page = session_ ? session_->controller() : nullptr;
  const bool enabled = page && !page->atRoots() && page->canWrite() && !page->closing();
  // The controller's `changed` covers more than write access, so the signal goes out only when the
  // combined answer differs.
  if (enabled == dropEnabled_) return;
  dropEnabled_ = enabled;
  Q_EMIT dropEnabledChanged();
}

void BrowserUploads::dropStarting() {
  dropTarget_.reset();
  if (!session_) return;
  const auto& shown = session_->controller()->locations().back();
  // Root and path are copied now, because the user may move to another folder before the files are
  // read.
  dropTarget_.emplace(shown.rootId, shown.relativePath);
}

void BrowserUploads::dropFiles(std::vector<UploadSourcePtr> sources) {
  // Taking the target out leaves none behind, so a later drop cannot reuse this folder.
  auto target = std::exchange(dropTarget_, std::nullopt);
  if (!session_ || !dropEnabled_) {
    releaseOnLoop(session_ ? session_->controller()->dragServices().bridge : nullptr,
                  std::move(sources));
    return;
  }
  // The page checks the target again and releases what it does not take.
  session_->controller()->uploadThenReveal(std::move(sources), std::move(target));
}

void BrowserUploads::open(UploadPanelRequest request, Closed closed) {
  // A context set beforehand needs nothing from the loop, so the panel is made within this call.
  if (context_) {
    present(std::move(request), *context_, std::move(closed));
    return;
  }
  shell::QtBridge* bridge = session_ ? session_->bridge() : nullptr;
  if (!bridge) {
    releaseOnLoop(nullptr, std::move(request.sources));
    closed({});
    return;
  }
  UploadPanelContext context;
  context.bridge = bridge;
  context.ui = session_->ui();
  if (settings_) {
    context.gridView = settings_->gridView();
    context.setGridView = [settings = settings_](bool grid) {
      if (settings) settings->setGridView(grid);
    };
  }
  // The keep-awake is read on the app loop only; the panel is made back on the GUI thread.
  QPointer<BrowserUploads> self(this);
  bridge->postToLoop([self, bridge, keepAwake = session_->keepAwake(), context = std::move(context),
                      request = std::move(request), closed = std::move(closed)]() mutable {
    if (keepAwake) context.keepAwake = keepAwake();
    bridge->postToGui([self, bridge, context = std::move(context), request = std::move(request),
                       closed = std::move(closed)]() mutable {
      if (!self) {
        releaseOnLoop(bridge, std::move(request.sources));
        closed({});
        return;
      }
      self->present(std::move(request), std::move(context), std::move(closed));
    });
  });
}

void BrowserUploads::present(UploadPanelRequest request, UploadPanelContext context,
                             Closed closed) {
  auto panel = makeUploadPanel(std::move(request), context, std::move(closed)).release();
  panel->setParent(this);
  QQmlEngine::setObjectOwnership(panel, QQmlEngine::CppOwnership);
  if (!isSignalConnected(QMetaMethod::fromSignal(&BrowserUploads::panelOpened))) {
    delete panel;  // nobody shows it: it closes with nothing uploaded and releases its files
    return;
  }
  Q_EMIT panelOpened(panel);
}

}  // namespace qv::screens
