/*
 * Runs the browser page on the GUI thread around a stack of locations, whose last one is on
 * screen. User steps change plain fields; `rebuild` then brings the rows and flags in line, and
 * `publish` compares a snapshot with the previous one to emit the signals of the groups that
 * differ. Listings and downloads run on the app loop, and their answers are posted back and
 * applied after a check that the page and the request still stand. Moving up the stack cancels the
 * request under way and advances the generation, so that a late answer does not land in another
 * folder. Steps that need a laid-out list wait for the next frame through the clock.
 */
#include "screens/browser/browser_controller.hpp"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <cmath>
#include <utility>

#include "client/download_cache.hpp"
#include "client/peer_api_error.hpp"
#include "platform/async/spawn.hpp"
#include "platform/protocol/error_codes.hpp"
#include "screens/browser/entry_rules.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::screens {
namespace {

// The tiles' copy of a page's downloads, made on the app loop: a folder of many small files
// notifies a few times per file, and a copy of every item at each notification made the
// loop's work grow with the square of the folder (2,000 files went at a twentieth of the
// manager's own speed). At most one copy waits for the GUI; the last change always follows.
struct ViewPosting {
  // A copy is on its way to the GUI and the loop has not yet heard that it arrived.
  bool posted = false;
  // Something changed during that trip. It is a flag and not a count: fifty changes ask for one
  // more copy, since a copy carries the whole state.
  bool again = false;
};

namespace asio = boost::asio;

// Rethrows because an `exception_ptr` cannot be looked into otherwise. `error` must not be null,
// as rethrowing a null one is undefined; callers test it first.
bool isUnpaired(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const PeerApiError& e) {
    return e.code == filecode::kUnpaired;
  } catch (...) {
  }
  return false;
}

// Dresses the shared folders as directory entries with an empty relative path, so the roots level
// goes through the same order, model and selection code as a folder does.
Entries rootEntries(const std::vector<FileRootDto>& roots) {
  auto entries = std::make_shared<std::vector<FileEntryDto>>();
  entries->reserve(roots.size());
  for (const auto& root : roots) {
    entries->emplace_back(root.id, "", root.name, FileEntryKind::directory, "", std::nullopt,
                          root.modifiedMs, std::nullopt);
  }
  return entries;
}

// The folders of a relative path, empty segments left out.
std::vector<std::string> pathSegments(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t from = 0;
  // The `<=` lets an empty path run one harmless round and give no segments. For `a//b` the rounds
  // start at 0, 2 and 3: the first gives `a`, the second finds a slash at once and gives nothing,
  // the third finds none, so `min` ends it at 4 and gives `b`.
  while (from <= path.size()) {
    const auto slash = std::min(path.find('/', from), path.size());
    if (slash > from) segments.push_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  return segments;
}

// The key of the entry that opens `location` one level up (a root's entry has an empty
// path); none for the roots level.
std::optional<std::string> entryKeyOf(const BrowserLocation& location) {
  if (!location.rootId) return std::nullopt;
  std::string key = *location.rootId;
  // Pushed as a character, because appending the literal "\0" would add nothing. Root `r1` with
  // path `a/b` gives six characters. The result has to equal the key of the parent's entry, as
  // `focusLanding` looks it up there.
  key.push_back('\0');
  key += location.relativePath;
  return key;
}

}  // namespace

BrowserController::BrowserController(BrowserServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      bridge_(services_.bridge),
      source_(services_.opened.source),
      clock_(services_.clock),
      loopSide_(std::make_shared<LoopSide>()),
      model_(new BrowserEntriesModel(
          order_, [this](const std::string& key) { return flagsOf(key); }, this)),
      breadcrumb_(new BreadcrumbModel(this)) {
  // Without a clock from outside, real timers are used; tests can hand in their own.
  if (!clock_) clock_ = std::make_shared<QtBrowserClock>();
  roots_ = services_.opened.roots;
  canWrite_ = services_.opened.canWrite;
  deletesUseTrash_ = services_.opened.deletesUseTrash;
  // The roots level is the bottom of the stack and is never removed, so `front()` and `back()`
  // need no check for an empty stack. Its title stays blank until `onStarted` knows the device's
  // name.
  locations_.push_back(BrowserLocation{std::nullopt, "", {}, 0, rootEntries(roots_), false});

  std::optional<std::string> initial = services_.initialRootId;
  // A single shared folder is entered straight away. With several, or with an initial id that is
  // not among the roots, the page stays at the roots level.
  if (!initial && roots_.size() == 1) initial = roots_.front().id;
  if (initial) {
    if (auto root = locateEntryRoot(*initial)) {
      // The root and every folder on the way, as if the user had walked there: going up
      // lists each of them in turn. Only the last is listed now.
      locations_.push_back(
          BrowserLocation{root->id, "", QString::fromStdString(root->name), 0, nullptr, false});
      // For the path `a/b` the stack becomes roots, the root, `a`, `a/b`. Their null entries mean
      // "not listed yet", which `onStarted` and `afterStackMove` test to decide whether to load.
      std::string walked;
      for (const auto& segment : pathSegments(services_.initialPath)) {
        walked = walked.empty() ? segment : walked + '/' + segment;
        locations_.push_back(
            BrowserLocation{root->id, walked, QString::fromStdString(segment), 0, nullptr, false});
      }
      // No request runs yet, but the first frame should show a folder being loaded and not an
      // empty one.
      loading_ = true;
    }
  }
  syncBreadcrumb();
  refreshModel();
  model_->setTileContext(tileContext());
  // The first `publish` compares against this, so it emits just what changed after construction.
  published_ = published();
  start();
}

// Copies the state that the properties show, grouped by the signal that announces it. A value
// added to a property has to be added here as well, or its change would go out through `changed`
// alone.
BrowserController::Published BrowserController::published() {
  Published now;
  now.listing = {atRoots(), hasEntries(), truncated(), locationTitle()};
  now.loading = {loading_,        hasLoadError(),     loadErrorKind(),
                 loadErrorCode(), loadErrorMessage(), openingKey_};
  now.device = {canWrite_, deletesUseTrash_, isLocal_, displayName_};
  now.closing = {closing_, popAllowed_};
  now.sort = {sortField_, sortAscending_};
  now.searchOpen = searchOpen_;
  now.selection = {selectionMode_, selectedCount(), anchorKey_};
  now.focusedKey = focusedKey_;
  now.revealKey = revealKey_;
  now.barsVisible = barsVisible_;
  now.gridView = gridView_;
  now.confirmClose = confirmClose_;
  now.rightToLeft = rightToLeft_;
  now.languageTag = languageTag_;
  now.openWithSingleClick = openWithSingleClick_;
  return now;
}

// The new snapshot is stored before the first signal, so a handler that calls back into the
// controller and publishes again compares with the present state and not with the old one.
// `changed` goes out on every call, even when no group differs.
void BrowserController::publish() {
  const Published was = std::exchange(published_, published());
  const Published& now = published_;
  if (now.listing != was.listing) Q_EMIT listingChanged();
  if (now.loading != was.loading) Q_EMIT loadingChanged();
  if (now.device != was.device) Q_EMIT deviceChanged();
  if (now.closing != was.closing) Q_EMIT closingChanged();
  if (now.sort != was.sort) Q_EMIT sortChanged();
  if (now.searchOpen != was.searchOpen) Q_EMIT searchOpenChanged();
  if (now.selection != was.selection) Q_EMIT selectionChanged();
  if (now.focusedKey != was.focusedKey) Q_EMIT focusedKeyChanged();
  if (now.revealKey != was.revealKey) Q_EMIT revealKeyChanged();
  if (now.barsVisible != was.barsVisible) Q_EMIT barsVisibleChanged();
  if (now.gridView != was.gridView) Q_EMIT gridViewChanged();
  if (now.confirmClose != was.confirmClose) Q_EMIT confirmCloseChanged();
  if (now.rightToLeft != was.rightToLeft) Q_EMIT rightToLeftChanged();
  if (now.languageTag != was.languageTag) Q_EMIT languageTagChanged();
  if (now.openWithSingleClick != was.openWithSingleClick) Q_EMIT openWithSingleClickChanged();
  Q_EMIT changed();
}

// Covers a page destroyed without `unmount`; after an earlier `unmount` this does nothing.
BrowserController::~BrowserController() {
  unmount();
}

// Makes the downloads on the app loop, then sends the device's name and kind back to `onStarted`,
// which asks for the first listing. What the loop needs is held by value or in the shared
// `LoopSide`, so it may outlast the controller; `self` is looked into on the GUI thread only.
void BrowserController::start() {
  QPointer<BrowserController> self(this);
  auto* bridge = bridge_;
  bridge_->postToLoop(
      [bridge, self, side = loopSide_, source = source_, make = services_.makeDownloads] {
        if (make) {
          side->downloads = make();
          if (side->downloads) {
            // The listener ends up inside the manager, so a strong pointer in it would keep the
            // manager alive through itself.
            std::weak_ptr<DownloadCache> weak = side->downloads;
            auto posting = std::make_shared<ViewPosting>();
            // The function has to call itself again later. It holds itself weakly, since a strong
            // self-reference would never be freed; the listener holds the strong one, so removing
            // the listener also ends the repeats.
            auto publish = std::make_shared<std::function<void()>>();
            std::weak_ptr<std::function<void()>> again = publish;
            *publish = [bridge, self, weak, posting, again] {
              // One copy in flight: the changes made meanwhile go in the next one.
              if (posting->posted) {
                posting->again = true;
                return;
              }
              auto downloads = weak.lock();
              if (!downloads) return;
              // What the tiles draw, copied here: the items belong to the app loop.
              std::unordered_map<std::string, DownloadView> views;
              for (const auto& item : downloads->downloads()) {
                views.emplace(
                    downloadKey(item->entry),
                    DownloadView{item->entry, item->status, item->bytesDone, item->totalBytes});
              }
              // Stays set for the whole trip from the loop to the GUI and back. The two flags are
              // touched on the loop alone and need no lock. If a hundred notifications come during
              // one trip, they set `again` a hundred times and the return makes a single further
              // copy.
              posting->posted = true;
              bridge->postToGui([bridge, self, views = std::move(views), posting, again]() mutable {
                if (self && self->mounted_) self->takeDownloadViews(std::move(views));
                // Sent back even when the page is gone, so that `posted` does not stay set.
                bridge->postToLoop([posting, again] {
                  posting->posted = false;
                  if (!std::exchange(posting->again, false)) return;
                  if (auto next = again.lock()) (*next)();
                });
              });
            };
            side->listener = side->downloads->addListener([publish] { (*publish)(); });
          }
        }
        QString name = QString::fromStdString(source->displayName());
        const bool local = source->peerDeviceType() == DeviceType::thisDevice;
        bridge->postToGui([self, name, local] {
          if (self) self->onStarted(name, local);
        });
      });
}

void BrowserController::takeDownloadViews(std::unordered_map<std::string, DownloadView> views) {
  // Downloads seen running that are now complete; the ones complete before the page came are
  // old news.
  QStringList finished;
  for (const auto& [key, view] : views) {
    const auto was = downloadViews_.find(key);
    if (view.status == DownloadStatus::completed && was != downloadViews_.end() &&
        was->second.status != DownloadStatus::completed) {
      finished.push_back(QString::fromStdString(view.entry.name));
    }
  }
  // The new views are in place before the signals, so a handler that asks `downloadState` gets the
  // new state. The finished names were gathered first because this line discards the views they
  // were compared with.
  downloadViews_ = std::move(views);
  Q_EMIT downloadsChanged();
  for (const auto& name : finished) Q_EMIT downloadFinished(name);
}

void BrowserController::onStarted(QString displayName, bool isLocal) {
  if (!mounted_) return;
  displayName_ = displayName;
  isLocal_ = isLocal;
  // The roots level bears the device's name, which was unknown when the stack was built; the
  // breadcrumb has to be synced again for it.
  locations_.front().title = displayName;
  syncBreadcrumb();
  publish();
  // The folder opened at once is loaded after the first frame.
  if (locations_.size() > 1 && !locations_.back().entries) load();
}

// Starts `call` on the app loop and brings its outcome to `done` on the GUI thread; `done` is
// dropped when the controller is gone. On failure the value is merely a default one, so `done`
// must test the error first. `call` may be destroyed once the coroutine has started, so it should
// return an awaitable made by the source and not be a coroutine that reads its own captures.
template <class R>
void BrowserController::callSource(std::function<asio::awaitable<R>(FileSource&)> call,
                                   std::function<void(std::exception_ptr, R)> done) {
  QPointer<BrowserController> self(this);
  auto* bridge = bridge_;
  bridge_->postToLoop([bridge, self, source = source_, call = std::move(call),
                       done = std::move(done)]() mutable {
    // The completion handler holds `source` too: the coroutine has just a reference to it, and the
    // page may drop its own pointer while the call runs.
    asio::co_spawn(
        bridge->appLoop(), call(*source),
        [bridge, self, source, done = std::move(done)](std::exception_ptr error, R value) mutable {
          bridge->postToGui(
              [self, done = std::move(done), error, value = std::move(value)]() mutable {
                if (self) done(error, std::move(value));
              });
        });
  });
}

// There is one request at a time: the previous one is cancelled, and the new generation tells its
// late answer from the new one's.
BrowserController::RequestPtr BrowserController::newRequest() {
  cancelRequest();
  request_ = std::make_shared<Request>();
  request_->generation = ++generation_;
  return request_;
}

// The flag is set here at once, so GUI callbacks see it even if the answer was already on its way
// when the token is cancelled on the loop. A second call does nothing.
void BrowserController::cancelRequest() {
  if (!request_ || request_->cancelled) return;
  request_->cancelled = true;
  // The token's signal belongs to the operation on the app loop.
  bridge_->postToLoop([token = request_->token] { token->cancel(); });
}

// Lists the last location again, or the roots together with their write rights. While the
// controller lives, `done` runs on every way out: refused, failed, overtaken or successful.
// Callers must therefore check for themselves whether the page is still where they expect it.
void BrowserController::load(std::function<void()> done) {
  // A folder being opened owns the one request; a reload would cancel the opening.
  if (openingKey_) {
    if (done) done();
    return;
  }
  auto request = newRequest();
  loading_ = true;
  loadError_.reset();
  publish();

  // Ends both kinds of listing. An overtaken request leaves `loading_` alone, because the flag
  // then belongs to a newer request or to a stack move that has already reset it.
  auto finish = [this, request, done = std::move(done)] {
    if (isCurrent(request)) {
      loading_ = false;
      publish();
    }
    if (done) done();
  };
  const BrowserLocation& location = locations_.back();
  if (!location.rootId) {
    callSource<RootListing>([](FileSource& source) { return source.loadRoots(); },
                            [this, request, finish](std::exception_ptr error, RootListing listing) {
                              if (error) {
                                failLoad(request, error);
                              } else if (isCurrent(request)) {
                                canWrite_ = listing.canWrite;
                                deletesUseTrash_ = listing.deletesUseTrash;
                                roots_ = std::move(listing.roots);
                                BrowserLocation first = locations_.front();
                                // The level without a root id is the first one, so at this point
                                // `front()` and `back()` are the same location. Its entries are
                                // made anew from the roots just received.
                                first.entries = rootEntries(roots_);
                                first.truncated = false;
                                locations_.front() = std::move(first);
                                rebuild();
                                if (landingWanted_) focusLanding();
                              }
                              finish();
                            });
    return;
  }
  callSource<FileListDto>(
      [rootId = *location.rootId, path = location.relativePath, token = request->token](
          FileSource& source) { return source.listFolder(rootId, path, token); },
      [this, request, finish](std::exception_ptr error, FileListDto listing) {
        if (error) {
          failLoad(request, error);
        } else if (isCurrent(request)) {
          BrowserLocation last = locations_.back();
          // A new list object for every listing: `refreshModel` and `selectionCounts` notice a
          // change by comparing the pointers. Editing a list in place would leave the rows and
          // counts as they were.
          last.entries =
              std::make_shared<const std::vector<FileEntryDto>>(std::move(listing.entries));
          last.truncated = listing.truncated;
          locations_.back() = std::move(last);
          rebuild();
          if (landingWanted_) focusLanding();
        }
        finish();
      });
}

// The page tells a peer's refusal and this device's file layer from any other failure.
QString BrowserController::loadErrorKind() const {
  if (!loadError_) return {};
  switch (loadError_->kind) {
    case ErrorKind::peer:
      return QStringLiteral("peer");
    case ErrorKind::fileOperation:
      return QStringLiteral("fileOperation");
    default:
      break;
  }
  return QStringLiteral("other");
}

// A cancelled or overtaken request reports nothing, since the user has moved on. At the roots
// level of another device, an unpaired answer closes the page without asking; deeper down it is
// shown like other errors. `loading_` is still set here, and the caller's `finish` clears it.
void BrowserController::failLoad(const RequestPtr& request, std::exception_ptr error) {
  if (!isCurrent(request) || request->cancelled) return;
  if (atRoots() && !isLocal_ && isUnpaired(error)) {
    closeNow();
    return;
  }
  loadError_ = describeError(error);
  publish();
}

// Lists the folder first and puts it on the stack when the listing has arrived, so a failure
// leaves the user in the old folder with a snack. Until then `openingKey_` marks the tile and
// makes further openings and reloads return at once; going up or to another level cancels the
// opening.
void BrowserController::openFolder(std::string rootId, std::string relativePath, QString title,
                                   std::string key, std::function<void()> done) {
  if (openingKey_) {
    if (done) done();
    return;
  }
  auto request = newRequest();
  // Saved while the list still shows this folder, so that coming back up can restore the position.
  if (viewport_ && viewport_->hasScrollPosition()) {
    locations_.back().scrollOffset = viewport_->offset();
  }
  openingKey_ = key;
  loading_ = true;
  loadError_.reset();

  // Asked first: the page shows the opening while the listing is on its way.
  callSource<FileListDto>(
      [rootId, relativePath, token = request->token](FileSource& source) {
        return source.listFolder(rootId, relativePath, token);
      },
      [this, request, rootId, relativePath, title, done = std::move(done)](std::exception_ptr error,
                                                                           FileListDto listing) {
        // After a cancel nothing is undone here: `goUp` and `goToLevel` have already reset the
        // opening and the loading state themselves.
        if (isCurrent(request) && !request->cancelled) {
          openingKey_.reset();
          loading_ = false;
          if (error) {
            rebuild();
            Q_EMIT errorSnackRequested(QString::fromStdString(errorText(error)));
          } else {
            // Search text, selection, focus and landing belong to the folder being left. They go
            // before the `rebuild` below, which would otherwise filter the new folder by the old
            // text.
            clearSearch();
            leaveSelectionIfSelecting();
            focusedKey_.reset();
            landingKey_.reset();
            landingWanted_ = false;
            locations_.push_back(BrowserLocation{
                rootId, relativePath, title, 0,
                std::make_shared<const std::vector<FileEntryDto>>(std::move(listing.entries)),
                listing.truncated});
            rebuild();
            syncBreadcrumb();
            // The crumbs and the list have to take in the new rows before they can be scrolled.
            afterNextFrame([this] {
              Q_EMIT breadcrumbToEnd();
              if (viewport_) viewport_->jumpTo(0);
              showBars();
            });
          }
        }
        if (done) done();
      });
  rebuild();
}

void BrowserController::openFolderAt(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  openFolderEntry(entryAt(model_->indexAt(row)));
}

void BrowserController::openFolderEntry(const FileEntryDto& entry) {
  if (!isFolder(entry) || openingKey_) return;
  auto root = locateEntryRoot(entry.rootId);
  if (!root) return;
  const std::string key = downloadKey(entry);
  // An entry at the roots level stands for the shared folder itself, so it opens with an empty
  // path and the root's name. Deeper entries carry their own path inside the root.
  if (atRoots()) {
    openFolder(root->id, "", QString::fromStdString(root->name), key);
  } else {
    openFolder(root->id, entry.relativePath, QString::fromStdString(entry.name), key);
  }
}

// False at the roots level, where nothing is left to go up to.
bool BrowserController::goUp() {
  if (locations_.size() < 2) return false;
  cancelRequest();
  // No new request is made here, so the generation is advanced by hand. `load` writes its result
  // into `locations_.back()`, and a late listing of the folder left would otherwise fill its
  // parent.
  ++generation_;
  openingKey_.reset();
  // Taken before the pop. After leaving `photos/2024` it names the entry `photos/2024` in the list
  // of `photos`, where `focusLanding` can set the focus.
  landingKey_ = entryKeyOf(locations_.back());
  locations_.pop_back();
  afterStackMove();
  return true;
}

// Level 0 is the roots; an index outside the stack does nothing.
void BrowserController::goToLevel(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= locations_.size()) return;
  cancelRequest();
  ++generation_;
  openingKey_.reset();
  landingKey_.reset();
  if (static_cast<std::size_t>(index) + 1 < locations_.size()) {
    // The landing is the next folder on the way down, not the deepest one. With roots, the root,
    // `a` and `a/b` on the stack, level 1 keeps two locations and lands on `a`.
    landingKey_ = entryKeyOf(locations_[static_cast<std::size_t>(index) + 1]);
  }
  locations_.resize(static_cast<std::size_t>(index) + 1);
  afterStackMove();
}

// The common end of the moves up. The caller has already cancelled the request, set the landing
// key and cut the stack, so `locations_.back()` is the folder to show.
void BrowserController::afterStackMove() {
  clearSearch();
  leaveSelectionIfSelecting();
  focusedKey_.reset();
  landingWanted_ = false;
  loadError_.reset();
  loading_ = false;
  rebuild();
  syncBreadcrumb();
  afterNextFrame([this] {
    Q_EMIT breadcrumbToEnd();
    if (viewport_ && viewport_->hasScrollPosition()) {
      // The list may be shorter than when the offset was saved: 900 saved with an extent of 700
      // gives 700. The inner `max` keeps the upper bound from falling below the lower one, which
      // `std::clamp` requires.
      viewport_->jumpTo(
          std::clamp(locations_.back().scrollOffset, 0.0, std::max(0.0, viewport_->maxExtent())));
    }
    showBars();
  });
  // A level above a folder opened at once has not been listed yet.
  if (!currentEntries()) load();
}

// Takes back one layer at a time: selection, then search, then a folder, and at the roots level it
// asks to close. Returns true when it used up the step; false means that `popAllowed_` is set and
// the page may really leave.
bool BrowserController::interceptPop() {
  if (popAllowed_) return false;
  if (selectionMode_) {
    leaveSelectionMode();
  } else if (searchOpen_) {
    closeSearch();
  } else if (locations_.size() == 1) {
    requestClose();
  } else {
    goUp();
  }
  return true;
}

void BrowserController::requestClose() {
  if (closing_) return;
  // Set before the question, so that pressing back again does not ask twice. A refusal in
  // `answerCloseConfirmation` resets it.
  closing_ = true;
  if (!confirmClose_) {
    closeNow();
    return;
  }
  askingClose_ = true;
  publish();
  Q_EMIT closeConfirmationRequested(!isLocal_);
}

void BrowserController::answerCloseConfirmation(bool yes) {
  if (!askingClose_) return;
  askingClose_ = false;
  if (yes && mounted_) {
    // `askingClose_` was cleared above, so a second answer to the same question is ignored.
    closeNow();
  } else if (!popAllowed_) {
    // Reached by a refusal. If the page was closed while the question was open, `popAllowed_` is
    // set and `closing_` must stay as it is.
    closing_ = false;
    publish();
  }
}

void BrowserController::closeNow() {
  closing_ = true;
  cancelRequest();
  disposeDownloads();
  // A second close (a confirmation answered after `kUnpaired` closed the page) must not pop
  // the page below this one.
  if (!mounted_ || popAllowed_) return;
  // Published a frame before the pop is asked for: until it is set, `interceptPop` would turn the
  // pop back into a step inside the page.
  popAllowed_ = true;
  publish();
  afterNextFrame([this] {
    if (mounted_) Q_EMIT popPage();
  });
}

// Both `closeNow` and `unmount` come here, and the flag lets the disposal start once. The posted
// step holds the loop side itself, so it does not need the controller.
void BrowserController::disposeDownloads() {
  if (downloadsDisposed_) return;
  downloadsDisposed_ = true;
  bridge_->postToLoop([side = loopSide_, loop = bridge_->appLoop()] {
    if (!side->downloads) return;
    // Not awaited: it ends the page's downloads and removes their folder later.
    spawnDetached(loop, "dispose of the page's downloads", side->downloads->disposeDownloads());
  });
}

// Ends the page's work while the object may live on. `mounted_` falls first, because waiting
// timers and posted answers test it before they act.
void BrowserController::unmount() {
  if (!mounted_) return;
  mounted_ = false;
  cancelRequest();
  if (debounce_) clock_->stop(*debounce_);
  debounce_.reset();
  // Posted ahead of the disposal, so the page stops listening before its downloads are ended. A
  // listener of -1 means there is none to remove.
  bridge_->postToLoop([side = loopSide_] {
    if (side->downloads && side->listener >= 0) side->downloads->removeListener(side->listener);
    side->listener = -1;
  });
  disposeDownloads();
  // The list view goes with the page.
  viewport_ = nullptr;
}

std::optional<FileRootDto> BrowserController::locateEntryRoot(const std::string& rootId) const {
  for (const auto& root : roots_) {
    if (root.id == rootId) return root;
  }
  return std::nullopt;
}

// `rebuild` does not do this: code that changes the stack or a title has to call it as well.
void BrowserController::syncBreadcrumb() {
  std::vector<BreadcrumbLevel> levels;
  levels.reserve(locations_.size());
  for (const auto& location : locations_) {
    levels.push_back({location.rootId, location.relativePath, location.title});
  }
  breadcrumb_->setLevels(std::move(levels));
}

QStringList BrowserController::breadcrumb() const {
  QStringList titles;
  for (const auto& location : locations_) titles.push_back(location.title);
  return titles;
}

BrowserClock::Id BrowserController::startTimer(std::chrono::milliseconds delay,
                                               std::function<void()> fn) {
  // The clock may outlive the page.
  return clock_->start(delay, [self = QPointer<BrowserController>(this), fn = std::move(fn)] {
    // The callers' functions use a plain `this`, which is allowed because of this check.
    if (self) fn();
  });
}

void BrowserController::afterNextFrame(std::function<void()> fn) {
  // The page may have left the UI tree before the frame came.
  startTimer(kNextFrame, [this, fn = std::move(fn)] {
    if (mounted_) fn();
  });
}

// ---- visible entries, sort and search ---------------------------------------------------

// The order on screen: the search text applies once the page rebuilds after its debounce,
// so keys, selection and the list's rows always name the same entries.
const std::vector<EntryIndex>& BrowserController::visibleIndices() {
  // The call also brings `order_` up to date for the current list, query and sort. That is why
  // other methods call it and ignore the result before they ask `order_` for a key or a position.
  return order_.visible(currentEntries(), modelQuery_, sortField_, sortAscending_);
}

// The pointers lead into the current list and are good until that list is replaced, so they are
// for use at once and not for keeping.
std::vector<const FileEntryDto*> BrowserController::visibleEntries() {
  std::vector<const FileEntryDto*> out;
  for (EntryIndex i : visibleIndices()) out.push_back(&entryAt(i));
  return out;
}

// By the selected keys, not by the entries: a large folder is not walked on every change.
std::vector<const FileEntryDto*> BrowserController::selectedVisibleEntries() {
  std::vector<const FileEntryDto*> out;
  if (selected_.empty() || !currentEntries()) return out;
  visibleIndices();
  std::vector<std::pair<std::int64_t, EntryIndex>> shown;
  shown.reserve(selectedOrder_.size());
  // Pairs each selected key with its row, leaving out those that are gone or filtered out, and
  // sorts by row. With rows a, b, c and a selection made as c, a, the pairs are (2, c) and (0, a),
  // and the result is a, c.
  for (const auto& key : selectedOrder_) {
    const std::int64_t index = order_.indexOfKey(key);
    if (index < 0) continue;
    const std::int64_t position = order_.visiblePosition(static_cast<EntryIndex>(index));
    if (position >= 0) shown.emplace_back(position, static_cast<EntryIndex>(index));
  }
  std::sort(shown.begin(), shown.end());
  out.reserve(shown.size());
  for (const auto& [position, index] : shown) out.push_back(&entryAt(index));
  return out;
}

// Counts the selected entries that are on screen, and the files among them. The result is kept
// until the selection, the list or the query changes; the sort is not part of the test because it
// moves entries without changing their number.
const BrowserController::SelectionCounts& BrowserController::selectionCounts() {
  const Entries entries = currentEntries();
  CountsCache& cache = countsCache_;
  if (cache.valid && cache.generation == selectionGeneration_ && cache.entries == entries &&
      cache.query == modelQuery_)
    return cache.counts;
  cache.counts = {};
  if (!selected_.empty() && entries) {
    visibleIndices();
    for (const auto& key : selectedOrder_) {
      const std::int64_t index = order_.indexOfKey(key);
      if (index < 0 || order_.visiblePosition(static_cast<EntryIndex>(index)) < 0) continue;
      ++cache.counts.entries;
      if (entryAt(static_cast<EntryIndex>(index)).kind != FileEntryKind::directory)
        ++cache.counts.files;
    }
  }
  cache.generation = selectionGeneration_;
  // The cache holds the list and not just its address, so a later list cannot be made at the same
  // address and be taken for this one.
  cache.entries = entries;
  cache.query = modelQuery_;
  cache.valid = true;
  return cache.counts;
}

// Compares with what the model last got and picks the smallest update: a reload of the same place
// in the same order updates rows, another list or order replaces them, a new query alone filters
// them, and otherwise the rows are left alone.
void BrowserController::refreshModel() {
  const Entries entries = currentEntries();
  const QString query = searchQuery(searchText_);
  const bool queryChanged = query != modelQuery_;
  // Has to come before `visibleIndices`, which filters by this field and not by the search text.
  modelQuery_ = query;
  const auto& rows = visibleIndices();
  const Place here = place();
  const bool reordered = sortField_ != modelField_ || sortAscending_ != modelAscending_;
  if (here == modelPlace_ && !reordered && entries != modelEntries_) {
    // A reload of the same folder: most rows stay, and so do their delegates.
    model_->updateRows(entries, rows);
  } else if (reordered || entries != modelEntries_) {
    // Another folder or another sort: the old rows say nothing about the new ones.
    model_->replaceRows(entries, rows);
  } else if (queryChanged) {
    model_->refilterRows(rows);
  }
  modelPlace_ = here;
  modelEntries_ = entries;
  modelField_ = sortField_;
  modelAscending_ = sortAscending_;
}

// The way from changed fields to the screen: rows first, then the flags on those rows, the tiles'
// shared context, and last the signals. Methods that change selection, focus, sort or entries end
// with it. Once unmounted it does nothing, and the model keeps its last rows.
void BrowserController::rebuild() {
  if (!mounted_) return;
  refreshModel();
  BrowserEntriesModel::FlaggedKeys flagged;
  flagged.reserve(selectedOrder_.size() + 3);
  // The same four flags as in `flagsOf`; a new one must go into both. They are joined with `|=`
  // because one key can hold several, such as a selected entry that also has the focus. The three
  // extra places reserved are for the focused, opening and revealed keys.
  for (const auto& key : selectedOrder_) flagged[key] |= kEntrySelected;
  if (focusedKey_) flagged[*focusedKey_] |= kEntryFocused;
  if (openingKey_) flagged[*openingKey_] |= kEntryOpening;
  if (revealKey_) flagged[*revealKey_] |= kEntryRevealed;
  model_->flagsChanged(std::move(flagged));
  model_->setTileContext(tileContext());
  publish();
}

void BrowserController::chooseSortField(int field) {
  // The number comes from outside, so its range is checked before the cast to the enum.
  if (field < 0 || field >= kSortFieldCount) return;
  chooseSortField(static_cast<SortField>(field));
}

// Choosing the present field again turns the direction round; another field starts ascending.
void BrowserController::chooseSortField(SortField field) {
  if (field == sortField_) {
    sortAscending_ = !sortAscending_;
  } else {
    sortField_ = field;
    sortAscending_ = true;
  }
  rebuild();
}

// The text is announced at once, but the rows follow when typing has paused: every change restarts
// the timer. A `rebuild` for another reason in the meantime, such as a focus move, applies the
// text early.
void BrowserController::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  Q_EMIT searchTextChanged();
  if (debounce_) clock_->stop(*debounce_);
  debounce_ = startTimer(kSearchDebounce, [this] {
    debounce_.reset();
    if (mounted_) rebuild();
  });
}

// When the search is already open it just gets the focus back, and `initialText` is ignored.
// Otherwise that text, often the first typed character, filters at once without the debounce.
void BrowserController::openSearch(const QString& initialText) {
  if (searchOpen_) {
    Q_EMIT searchFocusRequested();
    return;
  }
  leaveSelectionIfSelecting();
  searchOpen_ = true;
  if (!initialText.isEmpty()) {
    searchText_ = initialText;
    Q_EMIT searchTextChanged();
  }
  rebuild();
  // The search field appears with the publish above and can take the focus a frame later.
  afterNextFrame([this] {
    if (mounted_) Q_EMIT searchFocusRequested();
  });
}

void BrowserController::closeSearch() {
  if (!searchOpen_ && searchText_.isEmpty()) return;
  clearSearch();
  rebuild();
  Q_EMIT pageFocusRequested();
}

// Leaves the `rebuild` to the caller, which mostly has more to reset. The waiting debounce is
// stopped, since its text is gone.
void BrowserController::clearSearch() {
  if (debounce_) clock_->stop(*debounce_);
  debounce_.reset();
  const bool hadText = !searchText_.isEmpty();
  searchText_.clear();
  searchOpen_ = false;
  if (hadText) Q_EMIT searchTextChanged();
}

// ---- selection --------------------------------------------------------------------------

unsigned BrowserController::flagsOf(const std::string& key) const {
  unsigned flags = 0;
  if (selected_.contains(key)) flags |= kEntrySelected;
  // An empty optional equals no key, so these comparisons need no check for a missing focus,
  // opening or reveal.
  if (focusedKey_ == key) flags |= kEntryFocused;
  if (openingKey_ == key) flags |= kEntryOpening;
  if (revealKey_ == key) flags |= kEntryRevealed;
  return flags;
}

// The row of the key on screen, or -1 when there is no key, the list lacks it or the search hides
// it.
std::int64_t BrowserController::visiblePositionOf(const std::optional<std::string>& key) {
  if (!key) return -1;
  visibleIndices();
  const auto index = order_.indexOfKey(*key);
  return index < 0 ? -1 : order_.visiblePosition(static_cast<EntryIndex>(index));
}

// `selected_` answers lookups and `selectedOrder_` keeps the order of choosing; both must hold the
// same keys. Every change to them has to advance `selectionGeneration_`, or `selectionCounts`
// would go on giving the old numbers.
void BrowserController::addSelected(const std::string& key) {
  if (!selected_.insert(key).second) return;
  selectedOrder_.push_back(key);
  ++selectionGeneration_;
}

void BrowserController::removeSelected(const std::string& key) {
  if (selected_.erase(key) == 0) return;
  ++selectionGeneration_;
  // The key is certainly found, as the set above had it; erasing at `end()` would be undefined.
  selectedOrder_.erase(std::find(selectedOrder_.begin(), selectedOrder_.end(), key));
}

// Replaces the whole selection. `keys` must be free of duplicates: the set would drop a second
// copy but the ordered list would keep it, and `removeSelected` takes out one. The set is built
// first because the next line empties `keys`.
void BrowserController::selectKeys(std::vector<std::string> keys) {
  selected_ = std::unordered_set<std::string>(keys.begin(), keys.end());
  selectedOrder_ = std::move(keys);
  ++selectionGeneration_;
}

// Resets the selection without touching the model or sending signals; the caller has to follow
// with `rebuild`. This lets `openFolder` and `afterStackMove` change several things and show them
// in one go.
void BrowserController::leaveSelectionQuietly() {
  selectionMode_ = false;
  barsVisible_ = true;
  // The bars come back here, so the next scroll is measured from the present position.
  if (viewport_ && viewport_->hasScrollPosition()) lastScrollOffset_ = viewport_->offset();
  selected_.clear();
  selectedOrder_.clear();
  ++selectionGeneration_;
  anchorKey_.reset();
}

// An empty key starts the mode with nothing selected. With a key, that entry is selected and
// becomes the anchor, the fixed end of a later Shift range.
void BrowserController::enterSelectionMode(const QString& key) {
  selectionMode_ = true;
  barsVisible_ = false;
  selected_.clear();
  selectedOrder_.clear();
  ++selectionGeneration_;
  anchorKey_.reset();
  if (!key.isEmpty()) {
    anchorKey_ = key.toStdString();
    addSelected(*anchorKey_);
  }
  rebuild();
}

void BrowserController::leaveSelectionIfSelecting() {
  if (selectionMode_ || !selected_.empty()) leaveSelectionQuietly();
}

void BrowserController::leaveSelectionMode() {
  if (!selectionMode_ && selected_.empty()) return;
  leaveSelectionQuietly();
  rebuild();
}

void BrowserController::toggleEntrySelection(const QString& entryKey) {
  const std::string key = entryKey.toStdString();
  if (!selected_.contains(key)) {
    addSelected(key);
    anchorKey_ = key;
  } else {
    removeSelected(key);
    // When the anchor itself is taken out, the earliest chosen of the remaining keys takes over.
    // After choosing a, b, c the anchor is c; taking c out makes it a.
    if (anchorKey_ == key) {
      anchorKey_.reset();
      if (!selectedOrder_.empty()) anchorKey_ = selectedOrder_.front();
    }
  }
  // Taking out the last entry ends the selection mode, which also clears the anchor.
  if (selected_.empty()) leaveSelectionQuietly();
  rebuild();
}

// The keyboard's toggle: unlike a tap it also moves the focus, and the anchor goes to the key even
// when the entry is being taken out. Outside selection mode it starts the mode with this one key.
void BrowserController::toggleFocusedSelection(const QString& entryKey) {
  const std::string key = entryKey.toStdString();
  focusedKey_ = key;
  anchorKey_ = key;
  if (!selectionMode_) {
    selectionMode_ = true;
    barsVisible_ = false;
    selectKeys({key});
  } else if (!selected_.contains(key)) {
    addSelected(key);
  } else {
    removeSelected(key);
    if (selected_.empty()) leaveSelectionQuietly();
  }
  rebuild();
}

// Takes the entries on screen, so with a search open the hidden ones stay out. An existing anchor
// is kept; otherwise the focused entry becomes the anchor, or else the first row.
void BrowserController::selectAll() {
  const auto& rows = visibleIndices();
  if (rows.empty()) return;
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (EntryIndex i : rows) keys.push_back(order_.keyAt(i));
  if (!anchorKey_) anchorKey_ = focusedKey_ ? *focusedKey_ : keys.front();
  selectKeys(std::move(keys));
  selectionMode_ = true;
  barsVisible_ = false;
  rebuild();
}

// Builds the new selection from the rows on screen, so selected entries that the search hides are
// dropped as well. If everything shown was selected, nothing remains and the mode ends.
void BrowserController::invertSelection() {
  std::vector<std::string> keys;
  for (EntryIndex i : visibleIndices()) {
    if (!selected_.contains(order_.keyAt(i))) keys.push_back(order_.keyAt(i));
  }
  selectKeys(std::move(keys));
  if (selected_.empty()) leaveSelectionQuietly();
  rebuild();
}

void BrowserController::moveFocusBy(int delta, bool extend) {
  const auto& rows = visibleIndices();
  if (rows.empty()) return;
  std::optional<std::string> start = focusedKey_;
  if (!start && selectionMode_) start = anchorKey_;
  const std::int64_t at = visiblePositionOf(start);
  // Without a starting row, moving back begins at the last row and moving forward at the first:
  // with five rows, -1 gives row 4 and +3 gives row 0. The sum is worked out in 64 bits and cut to
  // the range of `int`; `moveFocusTo` then cuts it to the rows.
  const std::int64_t target =
      at < 0 ? (delta < 0 ? static_cast<std::int64_t>(rows.size()) - 1 : 0) : at + delta;
  moveFocusTo(static_cast<int>(std::clamp<std::int64_t>(target, INT32_MIN, INT32_MAX)), extend);
}

void BrowserController::moveFocusTo(int index, bool extend) {
  const auto& rows = visibleIndices();
  if (rows.empty()) return;
  const int last = static_cast<int>(rows.size()) - 1;
  const int target = std::clamp(index, 0, last);
  // The focus before the move: the first Shift step without an anchor starts its range there and
  // not at the target.
  const std::optional<std::string> previous = focusedKey_;
  focusedKey_ = order_.keyAt(rows[static_cast<std::size_t>(target)]);
  if (extend) {
    const std::optional<std::string> anchor =
        anchorKey_ ? anchorKey_ : (previous ? previous : focusedKey_);
    std::int64_t from = visiblePositionOf(anchor);
    // The anchor was filtered out or removed, so the range starts afresh at the target.
    if (from < 0) from = target;
    anchorKey_ = order_.keyAt(rows[static_cast<std::size_t>(from)]);
    // The range replaces the selection and does not add to it. With the anchor on row 2, going to
    // row 5 selects rows 2 to 5; going on to row 1 then selects rows 1 and 2, because the anchor
    // has stayed.
    const auto lo = static_cast<std::size_t>(std::min<std::int64_t>(from, target));
    const auto hi = static_cast<std::size_t>(std::max<std::int64_t>(from, target));
    std::vector<std::string> keys;
    keys.reserve(hi - lo + 1);
    for (std::size_t p = lo; p <= hi; ++p) keys.push_back(order_.keyAt(rows[p]));
    selectKeys(std::move(keys));
    selectionMode_ = true;
    barsVisible_ = false;
  }
  rebuild();
  // Scrolls the new focus into view; `false` leaves the bars as they are when the reveal ends.
  highlightKey(*focusedKey_, false);
}

void BrowserController::focusLanding() {
  if (visibleIndices().empty()) {
    // Still listing: the entries land once they are there.
    landingWanted_ = loading_;
    return;
  }
  landingWanted_ = false;
  // When the folder just left is no longer in the list, or the search hides it, the first row gets
  // the focus.
  const std::int64_t at = visiblePositionOf(landingKey_);
  moveFocusTo(at < 0 ? 0 : static_cast<int>(at), false);
}

int BrowserController::gridColumnCount() const {
  return screens::gridColumnCount(window_);
}

int BrowserController::pageStep() const {
  std::optional<double> height;
  if (viewport_ && viewport_->hasScrollPosition()) height = viewport_->viewportHeight().value_or(0);
  return screens::pageStep(gridView_, gridColumnCount(), height);
}

void BrowserController::openEntry(const std::string& key) {
  Q_EMIT openRequested(QString::fromStdString(key));
}

// ---- keys -------------------------------------------------------------------------------

bool BrowserController::handleSearchTyping(int key, Qt::KeyboardModifiers modifiers,
                                           const QString& text, KeyPhase phase) {
  // Returns true when the key belongs to the search. Shortcuts with Ctrl, Alt or Meta are left to
  // others; Shift is allowed, as it is part of typing capitals.
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (key == Qt::Key_Escape) {
    if (!searchOpen_) return false;
    if (phase == KeyPhase::down) closeSearch();
    return true;
  }
  if (key == Qt::Key_Backspace && searchOpen_ && searchText_.isEmpty()) {
    // Backspace in an empty field closes the search, on a repeat too, so holding the key clears
    // the text and then closes.
    if (phase != KeyPhase::up) closeSearch();
    return true;
  }
  // With the field open, typing belongs to the field. Otherwise the first press opens the search;
  // repeats and releases do not.
  if (phase != KeyPhase::down || searchOpen_) return false;
  // These keys can carry text as well: Backspace comes with a control character that `trimmed`
  // would keep, and it would open the search.
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Return ||
      key == Qt::Key_Enter || key == Qt::Key_Tab) {
    return false;
  }
  // Drops keys without text, such as the arrows, and also Space, which goes on to toggle the
  // focused entry.
  if (text.trimmed().isEmpty()) return false;
  openSearch(text);
  return true;
}

// Returns true when the page claims the key. Releases of claimed keys are mostly claimed too,
// without acting, so they do not reach another handler. The order matters: Back comes first, then
// the search, then Escape for the focus, and the remaining keys count only when the focus is in
// the page.
bool BrowserController::handleBrowserKey(int key, Qt::KeyboardModifiers modifiers,
                                         const QString& text, KeyPhase phase, bool focusInPage) {
  const bool acts = phase != KeyPhase::up;
  if (key == Qt::Key_Back) {
    if (acts) interceptPop();
    return true;
  }
  if (handleSearchTyping(key, modifiers, text, phase)) return true;
  if (key == Qt::Key_Escape && focusedKey_) {
    if (acts) {
      focusedKey_.reset();
      // A reveal started by a focus move ends with the focus. One that is to bring the bars back
      // afterwards goes on to its end.
      if (!showBarsAfterReveal_) revealKey_.reset();
      rebuild();
    }
    return true;
  }
  if (!focusInPage) return false;
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
    // Of the shortcuts with Ctrl or Meta just A is taken; the others pass on.
    if (key != Qt::Key_A) return false;
    if (acts) selectAll();
    return true;
  }
  if (modifiers & Qt::AltModifier) return false;
  if (key == Qt::Key_F5) {
    // A held key would restart the listing on every repeat.
    if (phase == KeyPhase::down) load();
    return true;
  }
  if (key == Qt::Key_Backspace) {
    // The same steps as Back: it leaves the selection, then the search, then the folder.
    if (acts) interceptPop();
    return true;
  }
  const bool extend = modifiers & Qt::ShiftModifier;
  const int columns = gridColumnCount();
  // Chosen in the switch but run after it, so that a release is claimed without moving the focus a
  // second time.
  std::function<void()> action;
  switch (key) {
    case Qt::Key_Up:
      action = [=, this] { moveFocusBy(gridView_ ? -columns : -1, extend); };
      break;
    case Qt::Key_Down:
      action = [=, this] { moveFocusBy(gridView_ ? columns : 1, extend); };
      break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      if (!gridView_) return false;
      // Steps in reading order. Left to right, Right gives true != false and so +1; right to left,
      // Right gives true != true and so -1, while Left gives +1.
      const int forward = (key == Qt::Key_Right) != rightToLeft_ ? 1 : -1;
      action = [=, this] { moveFocusBy(forward, extend); };
      break;
    }
    case Qt::Key_Home:
      action = [=, this] { moveFocusTo(0, extend); };
      break;
    case Qt::Key_End:
      // An empty list gives -1 here, which does no harm, since `moveFocusTo` returns early without
      // rows.
      action = [=, this] { moveFocusTo(static_cast<int>(visibleIndices().size()) - 1, extend); };
      break;
    case Qt::Key_PageUp:
      action = [=, this] { moveFocusBy(-pageStep(), extend); };
      break;
    case Qt::Key_PageDown:
      action = [=, this] { moveFocusBy(pageStep(), extend); };
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
      // Acts on the first press alone: a held Space would switch the entry on and off. Without a
      // focused entry on screen the key is passed on.
      if (phase != KeyPhase::down || visiblePositionOf(focusedKey_) < 0) return false;
      if (key == Qt::Key_Space) {
        toggleFocusedSelection(QString::fromStdString(*focusedKey_));
      } else {
        openEntry(*focusedKey_);
      }
      return true;
    }
    default:
      return false;
  }
  if (acts) action();
  return true;
}

// ---- upload and reveal ------------------------------------------------------------------

asio::awaitable<void> BrowserController::storeUploadedCopyOn(std::shared_ptr<LoopSide> side,
                                                             FileRootDto root, FileEntryDto entry,
                                                             UploadSourcePtr upload) {
  // Takes its arguments by value and does not use the controller, because it runs on the app loop
  // and the page may be gone before it ends. Without a download manager there is no place for the
  // copy.
  if (!side->downloads) co_return;
  co_await side->downloads->cacheUploadedCopy(std::move(root), std::move(entry), std::move(upload));
}

// For sources that no upload panel will take over. They are released on the app loop, not on the
// calling thread.
void BrowserController::releaseSources(std::vector<UploadSourcePtr> sources) {
  if (sources.empty()) return;
  bridge_->postToLoop([sources = std::move(sources)] {
    for (const auto& source : sources) source->release();
  });
}

// Hands the files to the upload panel, then reloads the folder and reveals the first uploaded
// entry. Without a `target` the current folder is meant. The user may walk away while the panel or
// the listing is at work, so the place is compared again after each of them.
void BrowserController::uploadThenReveal(
    std::vector<UploadSourcePtr> sources,
    std::optional<std::pair<std::optional<std::string>, std::string>> target,
    std::function<void()> done) {
  if (!target) target.emplace(locations_.back().rootId, locations_.back().relativePath);
  // Uses `this`, so the later callbacks have to test `self` before they call it.
  auto stillOnTarget = [this, target] {
    return locations_.back().rootId == target->first &&
           locations_.back().relativePath == target->second;
  };
  std::optional<FileRootDto> root;
  if (target->first) root = locateEntryRoot(*target->first);
  // At the roots level `root` stays empty, so nothing can be uploaded there. A refused upload
  // still has to give its sources back and call `done`.
  if (sources.empty() || !mounted_ || closing_ || !canWrite_ || !root || !stillOnTarget() ||
      !services_.showUploadPanel) {
    releaseSources(std::move(sources));
    if (done) done();
    return;
  }
  UploadPanelRequest request{
      source_, *root, target->second, services_.opened.deletesUseTrash, std::move(sources), {}};
  // On another device's folder the uploaded file can also be kept as the local copy of the new
  // entry; this device's own files need none.
  if (!isLocal_) {
    request.storeUploadedCopy = [side = loopSide_, root = *root](FileEntryDto entry,
                                                                 UploadSourcePtr upload) {
      return storeUploadedCopyOn(side, root, std::move(entry), std::move(upload));
    };
  }
  QPointer<BrowserController> self(this);
  services_.showUploadPanel(
      std::move(request), [self, stillOnTarget, done](std::vector<FileEntryDto> uploaded) {
        if (!self || uploaded.empty() || !self->mounted_ || !stillOnTarget()) {
          if (done) done();
          return;
        }
        // The new entry is in the list after the reload at the earliest, so the reveal waits for
        // it.
        self->load([self, stillOnTarget, first = uploaded.front(), done] {
          if (self && self->mounted_ && stillOnTarget()) self->highlightEntry(first);
          if (done) done();
        });
      });
}

void BrowserController::highlightEntry(const FileEntryDto& entry, bool showBarsAfter) {
  highlightKey(downloadKey(entry), showBarsAfter);
}

// Marks the entry and scrolls to it in timed steps. There is one reveal at a time: a newer call
// overwrites `revealKey_`, and the steps of the older one stop when they see a different key. The
// first step waits so that the list can take in the rebuilt rows.
void BrowserController::highlightKey(const std::string& key, bool showBarsAfter) {
  revealKey_ = key;
  showBarsAfterReveal_ = showBarsAfter;
  rebuild();
  startTimer(kRevealStepWait, [this, key] { revealStep(key, 1); });
}

// A tile far from the viewport may not be built, and then its true position is unknown. The step
// therefore jumps to an estimated offset, waits, and looks again, until the tile exists or
// `kRevealMaxTries` steps are used up; `attempt` counts from 1.
void BrowserController::revealStep(std::string key, int attempt) {
  if (!mounted_ || revealKey_ != key) return;  // a newer reveal owns the state
  try {
    const std::int64_t position = visiblePositionOf(key);
    // The entry was removed or filtered out, or there is no list to scroll: the mark is taken
    // away.
    if (position < 0 || !viewport_ || !viewport_->hasScrollPosition()) {
      finishReveal(key);
      return;
    }
    const QString qkey = QString::fromStdString(key);
    if (viewport_->tileBuilt(qkey)) {
      revealBuiltTile(key);
      finishReveal(key);
      return;
    }
    const double maxExtent = viewport_->maxExtent();
    const double estimate = std::clamp(
        estimatedRevealOffset(static_cast<int>(position), static_cast<int>(visibleIndices().size()),
                              maxExtent, gridView_, gridColumnCount()),
        0.0, std::max(0.0, maxExtent));
    // Already at the estimate and still no tile: another jump would change nothing.
    if (std::abs(estimate - viewport_->offset()) < 1) {
      finishReveal(key);
      return;
    }
    viewport_->jumpTo(estimate);
    startTimer(kRevealStepWait, [this, key, attempt] {
      if (attempt < kRevealMaxTries) {
        revealStep(key, attempt + 1);
      } else {
        finishReveal(key);
      }
    });
  } catch (const std::exception&) {
    // Ends the reveal, so that the mark does not stay on the entry after a failed step.
    finishReveal(key);
  }
}

void BrowserController::revealBuiltTile(const std::string& key) {
  const QString qkey = QString::fromStdString(key);
  const auto target = viewport_->tileOffset(qkey, kRevealAlignment);
  const auto height = viewport_->viewportHeight();
  // Without the tile's place or the height no distance can be worked out, so the scrolling is left
  // to the list view.
  if (!target || !height) {
    viewport_->ensureVisible(qkey, kRevealAlignment, kRevealBaseMs);
    return;
  }
  // A first tile can have a target above the start, which becomes 0, and a last one can lie past
  // the end. From offset 500, a target of 900 with an extent of 700 goes to 700, and the duration
  // is chosen for a way of 200.
  const double to = std::clamp(*target, 0.0, std::max(0.0, viewport_->maxExtent()));
  viewport_->animateTo(to, revealDurationMs(to - viewport_->offset(), height));
}

void BrowserController::finishReveal(const std::string& key) {
  // An outdated reveal must not remove the mark of the newer one.
  if (!mounted_ || revealKey_ != key) return;
  revealKey_.reset();
  rebuild();
  if (showBarsAfterReveal_) showBars();
}

// In selection mode the bars stay hidden; leaving the mode brings them back.
void BrowserController::showBars() {
  if (selectionMode_ || barsVisible_) return;
  barsVisible_ = true;
  publish();
}

void BrowserController::handleListScroll(double offset, double minExtent, double maxExtent) {
  const ScrollOutcome out = barsAfterScroll(
      {selectionMode_, offset, lastScrollOffset_, minExtent, maxExtent, barsVisible_});
  // Kept even when the bars do not change, as the next scroll is judged against it. An empty
  // `barsVisible` in the outcome means no change.
  lastScrollOffset_ = out.lastOffset;
  if (!out.barsVisible) return;
  barsVisible_ = *out.barsVisible;
  publish();
}

void BrowserController::setGridView(bool on) {
  if (on == gridView_) return;
  gridView_ = on;
  publish();
}

void BrowserController::setConfirmClose(bool on) {
  if (on == confirmClose_) return;
  confirmClose_ = on;
  publish();
}

void BrowserController::setRightToLeft(bool on) {
  if (on == rightToLeft_) return;
  rightToLeft_ = on;
  // The tiles take the direction from the model's context and not from the signal, so both have to
  // be updated; the language tag works the same way.
  model_->setTileContext(tileContext());
  publish();
}

void BrowserController::setLanguageTag(const QString& tag) {
  if (tag == languageTag_) return;
  languageTag_ = tag;
  model_->setTileContext(tileContext());
  publish();
}

BrowserEntriesModel::TileContext BrowserController::tileContext() const {
  // The roots level counts as not writable even when the source allows writing, since changes need
  // a folder to happen in.
  return {!isLocal_, !atRoots() && canWrite_, selectionMode_, languageTag_, rightToLeft_};
}

// ---- what the actions use of the page ---------------------------------------------------------

const FileEntryDto* BrowserController::entryByKey(const std::string& key) {
  // The pointer returned leads into the current list; callers copy the entry if they need it after
  // a change.
  if (!currentEntries()) return nullptr;
  visibleIndices();
  const std::int64_t index = order_.indexOfKey(key);
  return index < 0 ? nullptr : &entryAt(static_cast<EntryIndex>(index));
}

std::optional<RootedEntry> BrowserController::entryWithRoot(const std::string& key) {
  const FileEntryDto* found = entryByKey(key);
  if (!found) return std::nullopt;
  auto root = locateEntryRoot(found->rootId);
  if (!root) return std::nullopt;
  // Copied out, because the actions go on working with the entry while the listing may be
  // replaced.
  return std::pair{std::move(*root), *found};
}

std::vector<RootedEntry> BrowserController::filesOf(const QStringList& keys) {
  std::unordered_set<std::string> wanted;
  for (const QString& key : keys) wanted.insert(key.toStdString());
  std::vector<RootedEntry> items;
  // Walks the rows and not `keys`, which gives display order and leaves out entries that the
  // search hides.
  for (const FileEntryDto* entry : visibleEntries()) {
    if (isFolder(*entry) || !wanted.contains(downloadKey(*entry))) continue;
    if (auto root = locateEntryRoot(entry->rootId)) items.emplace_back(*root, *entry);
  }
  return items;
}

std::vector<RootedEntry> BrowserController::selectedItems() {
  std::vector<RootedEntry> items;
  for (const FileEntryDto* entry : selectedVisibleEntries()) {
    if (auto root = locateEntryRoot(entry->rootId)) items.emplace_back(*root, *entry);
  }
  return items;
}

bool BrowserController::selectionHasFiles() {
  return selectionCounts().files > 0;
}

// Takes deleted entries off the screen at once; the `load` at the end then fetches the real state.
// `where` is the place where the action began, and after a move the change is dropped, as the list
// now on screen is another one.
void BrowserController::dropEntries(const BrowserPlace& where,
                                    const std::unordered_set<std::string>& keys) {
  if (!mounted_ || place() != where || keys.empty()) return;
  BrowserLocation last = locations_.back();
  if (last.entries) {
    auto kept = std::make_shared<std::vector<FileEntryDto>>();
    kept->reserve(last.entries->size());
    for (const auto& entry : *last.entries) {
      if (!keys.contains(downloadKey(entry))) kept->push_back(entry);
    }
    last.entries = std::move(kept);
  }
  locations_.back() = std::move(last);
  // Keys that were not selected are ignored by `removeSelected`. When the last selected entry has
  // gone, the mode ends as well.
  for (const auto& key : keys) removeSelected(key);
  if (selectionMode_ && selected_.empty()) leaveSelectionQuietly();
  rebuild();
  load();
}

void BrowserController::replaceEntry(const BrowserPlace& where, const std::string& oldKey,
                                     const FileEntryDto& entry) {
  if (!mounted_ || place() != where) return;
  BrowserLocation last = locations_.back();
  if (last.entries) {
    auto changed = std::make_shared<std::vector<FileEntryDto>>(*last.entries);
    for (auto& existing : *changed) {
      if (downloadKey(existing) == oldKey) existing = entry;
    }
    last.entries = std::move(changed);
  }
  locations_.back() = std::move(last);
  // A rename changes the path and with it the key, so selection and focus are carried over to the
  // new key; otherwise they would name an entry that no longer exists. The renamed entry moves to
  // the end of the selection order.
  if (selected_.contains(oldKey)) {
    removeSelected(oldKey);
    addSelected(downloadKey(entry));
  }
  if (focusedKey_ == oldKey) focusedKey_ = downloadKey(entry);
  rebuild();
  highlightEntry(entry);
  load();
}

void BrowserController::appendEntry(const BrowserPlace& where, const FileEntryDto& entry) {
  if (!mounted_ || place() != where) return;
  BrowserLocation last = locations_.back();
  // A folder not listed yet starts with this single entry; the `load` below brings the rest.
  auto grown = last.entries ? std::make_shared<std::vector<FileEntryDto>>(*last.entries)
                            : std::make_shared<std::vector<FileEntryDto>>();
  grown->push_back(entry);
  last.entries = std::move(grown);
  locations_.back() = std::move(last);
  rebuild();
  highlightEntry(entry);
  load();
}

QStringList BrowserController::selectedKeyList() const {
  QStringList keys;
  for (const auto& key : selectedOrder_) keys.push_back(QString::fromStdString(key));
  return keys;
}

QVariantMap BrowserController::downloadState(const QString& qkey) {
  QVariantMap state;
  const std::string key = qkey.toStdString();
  auto found = downloadViews_.find(key);
  // An empty map means that the entry has no download.
  if (found == downloadViews_.end()) return state;
  const DownloadView& view = found->second;
  // A download of an older version of the file counts as none.
  if (const FileEntryDto* entry = entryByKey(key);
      entry &&
      (entry->sizeBytes != view.entry.sizeBytes || entry->modifiedMs != view.entry.modifiedMs)) {
    return state;
  }
  const std::string_view status = valueName(view.status);
  state.insert("status", QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size())));
  state.insert("bytesDone", QVariant::fromValue<qint64>(view.bytesDone));
  if (view.totalBytes) {
    state.insert("totalBytes", QVariant::fromValue<qint64>(*view.totalBytes));
    // 50 of 200 bytes gives 0.25, and more bytes than announced stay at 1. A total of 0 cannot be
    // divided by, so an empty file gets its full progress when it is completed. With an unknown
    // total neither `totalBytes` nor `progress` is set.
    if (*view.totalBytes > 0) {
      state.insert("progress", std::clamp(static_cast<double>(view.bytesDone) /
                                              static_cast<double>(*view.totalBytes),
                                          0.0, 1.0));
    } else if (view.status == DownloadStatus::completed) {
      state.insert("progress", 1.0);
    }
  }
  return state;
}

void BrowserController::setOpenWithSingleClick(bool on) {
  if (on == openWithSingleClick_) return;
  openWithSingleClick_ = on;
  publish();
}

// In selection mode a tap toggles folders and files alike. False means that the page did nothing:
// the key is unknown or names a file, whose opening is up to the caller.
bool BrowserController::openInPage(const std::string& key) {
  const FileEntryDto* found = entryByKey(key);
  if (!found) return false;
  if (selectionMode_) {
    toggleEntrySelection(QString::fromStdString(key));
    return true;
  }
  if (!isFolder(*found)) return false;
  // Passed as a copy, since `found` points into a list that can be replaced.
  openFolderEntry(FileEntryDto(*found));
  return true;
}

void BrowserController::uploadHere(std::vector<UploadSourcePtr> sources) {
  uploadThenReveal(std::move(sources));
}

void BrowserController::showErrorSnack(const QString& text) {
  Q_EMIT errorSnackRequested(text);
}

void BrowserController::showInfoSnack(const QString& text) {
  Q_EMIT infoSnackRequested(text);
}

}  // namespace qv::screens
