/*
 * Carries out what the user asks of a browser page's entries: open, reveal, download, save, share,
 * delete, rename, create and upload. A public action starts on the GUI thread, checks the page,
 * copies what it needs into an Act and hands a coroutine to run(), which counts it as busy and
 * starts it on the app loop. There the coroutine talks to the file source, the download cache and
 * the dialogs. It reaches the page again only through step() and read(), which hop to the GUI
 * thread and do nothing once the page is gone. Cancelling a download is posted directly, without
 * the busy count.
 */
#include "screens/browser/browser_actions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>
#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "client/download_cache.hpp"
#include "client/error_texts.hpp"
#include "client/local_file_names.hpp"
#include "client/local_file_source.hpp"
#include "client/peer_api_error.hpp"
#include "host/file_operation_error.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/async/spawn.hpp"
#include "platform/protocol/error_codes.hpp"
#include "platform/protocol/wire_names.hpp"
#include "records/native_channel.hpp"
#include "screens/browser/entry_rules.hpp"
#include "screens/browser/entry_safety.hpp"
#include "screens/browser/local_saves.hpp"
#include "screens/common/peer_text.hpp"
#include "shell/qt_bridge.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The retry token of this device's own refused trash.
constexpr const char* kLocalConfirmed = "local-confirmed";

std::string text(std::string_view view) {
  return std::string(view);
}

// The size is passed along because a string_view need not end in a terminator.
QString qtext(std::string_view view) {
  return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// A peer's file name as a question shows it: cleaned, and isolated inside a sentence.
std::string shownPlainly(const std::string& name) {
  return cleanPeerText(QString::fromStdString(name)).toStdString();
}
std::string inSentence(const std::string& name) {
  return isolatedPeerText(QString::fromStdString(name)).toStdString();
}

// The token that turns a refused trash into the permanent question, if the failure is one.
std::optional<std::string> retryTokenOf(std::exception_ptr failure) {
  // A peer's refusal carries its own token in the error details, while this device's refusal gets
  // the fixed local one. A peer's refusal without a token string gives none, so the callers show
  // it as an ordinary failure.
  try {
    std::rethrow_exception(failure);
  } catch (const PeerApiError& e) {
    if (e.code != filecode::kTrashUnavailable) return std::nullopt;
    const auto* token = e.details.if_contains(wire::kPermanentRetryToken);
    if (token && token->is_string()) return std::string(token->as_string());
  } catch (const FileOperationException& e) {
    if (e.code() == filecode::kTrashUnavailable) return std::string(kLocalConfirmed);
  } catch (...) {
  }
  return std::nullopt;
}

// The host no longer knows the token: it expired while the question waited.
bool confirmationExpired(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const PeerApiError& e) {
    // The same code also covers an item that changed meanwhile. Only the message tells the two
    // apart, and a changed item keeps its own error text.
    return e.code == filecode::kTokenInvalid && e.message != wireerror::kItemChanged.message;
  } catch (...) {
  }
  return false;
}

bool isRateLimit(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const PeerApiError& e) {
    return e.code == filecode::kRateLimit;
  } catch (...) {
  }
  return false;
}

QString failureText(std::exception_ptr failure) {
  return QString::fromStdString(errorText(failure));
}

// The result of a call, or its failure.
template <class R>
struct Outcome {
  // After attempt() exactly one of the two is set.
  std::optional<R> value;
  std::exception_ptr failure;
};

// Turns an exception into a value. C++ does not allow co_await inside a catch handler, so callers
// that must wait after a failure, for a snack bar or a delay, need it stored first. `call` is held
// by reference and has to live until the returned awaitable has finished.
template <class R>
asio::awaitable<Outcome<R>> attempt(const std::function<asio::awaitable<R>()>& call) {
  Outcome<R> out;
  try {
    // Called inside the try, so that an exception thrown before there is anything to await is
    // caught as well.
    auto pending = call();
    out.value.emplace(co_await std::move(pending));
  } catch (...) {
    out.failure = std::current_exception();
  }
  co_return out;
}

// The default retry delay. The timer lives in the coroutine's frame and so lasts as long as the
// wait.
asio::awaitable<void> timerDelay(std::chrono::milliseconds wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

// What an action carries to the app loop. Its steps reach the page only on the GUI thread.
struct BrowserActions::Act {
  // May be null by the time a step runs. It is tested on the GUI thread, inside the posted
  // closure, and not on the app loop.
  QPointer<BrowserActions> self;
  shell::QtBridge* bridge = nullptr;
  std::shared_ptr<FileSource> source;
  std::shared_ptr<UiPort> ui;
  // Gives the download cache when called on the app loop. Both this function and its answer may be
  // empty, which downloads() turns into null.
  std::function<std::shared_ptr<DownloadCache>()> downloadsOnLoop;
  LocalPathAction openPath;
  LocalPathAction revealPath;
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> delay;
  // Read from the page when the action starts, so a running action keeps to the place and the
  // delete mode it began with.
  bool isLocal = false;
  bool useTrash = false;

  // Runs `fn(page)` on the GUI thread while the page is shown; false when it is not.
  template <class F>
  asio::awaitable<bool> step(F fn) const {
    // The page is looked up when the closure runs, not when it is posted, because it can close in
    // between. `fn` is then skipped and the caller learns of it by the false.
    auto run = [self = self, fn = std::move(fn)]() mutable {
      BrowserActionsPort* page = self ? self->livePage() : nullptr;
      if (!page || !page->mounted()) return false;
      fn(*page);
      return true;
    };
    auto pending = bridge->onGui(std::move(run));
    co_return co_await std::move(pending);
  }
  // The value of `fn(actions, page)`, none when the page is gone.
  template <class R, class F>
  asio::awaitable<std::optional<R>> read(F fn) const {
    // Like step(), but `fn` returns a value and is also given the actions object, whose
    // fileRequestSerial_ belongs to the GUI thread.
    auto run = [self = self, fn = std::move(fn)]() mutable -> std::optional<R> {
      BrowserActionsPort* page = self ? self->livePage() : nullptr;
      if (!page || !page->mounted()) return std::nullopt;
      return fn(*self, *page);
    };
    auto pending = bridge->onGui(std::move(run));
    co_return co_await std::move(pending);
  }
  // An empty step, whose answer is just whether the page was there. It holds for that moment only,
  // so it is asked again after each wait that matters.
  asio::awaitable<bool> shown() const {
    auto nothing = [](BrowserActionsPort&) {};
    auto pending = step(std::move(nothing));
    co_return co_await std::move(pending);
  }
  asio::awaitable<std::optional<BrowserPlace>> currentPlace() const {
    auto where = [](BrowserActions&, BrowserActionsPort& page) { return page.place(); };
    auto pending = read<BrowserPlace>(std::move(where));
    co_return co_await std::move(pending);
  }
  // The step's answer is dropped: with the page gone there is nowhere to show the message.
  asio::awaitable<void> errorSnack(QString message) const {
    auto show = [message](BrowserActionsPort& page) { page.showErrorSnack(message); };
    auto pending = step(std::move(show));
    co_await std::move(pending);
  }
  // Without a UI, or when the dialog is closed without an answer, the reply is no, so nothing that
  // needs consent goes ahead by default.
  asio::awaitable<bool> ask(std::string title, std::optional<std::string> message) const {
    if (!ui) co_return false;
    const std::optional<bool> answer = co_await ui->showYesNoDialog(title, message);
    co_return answer.value_or(false);
  }
  std::shared_ptr<DownloadCache> downloads() const {
    return downloadsOnLoop ? downloadsOnLoop() : nullptr;
  }

  // Sends `call` again while the peer refuses it for its rate limit and the page is shown.
  template <class R>
  asio::awaitable<R> paced(std::function<asio::awaitable<R>()> call) const {
    // `call` must start a fresh request each time it is invoked. Two refusals followed by a
    // success make three calls and two delays. There is no limit on the number of tries; success,
    // another kind of failure or a closed page ends the loop.
    for (;;) {
      auto pending = attempt(call);
      Outcome<R> out = co_await std::move(pending);
      if (out.value) co_return std::move(*out.value);
      const std::exception_ptr failure = out.failure;
      if (!isRateLimit(failure)) std::rethrow_exception(failure);
      const bool stillShown = co_await shown();
      // With the page gone nobody waits for the result, so the rate limit failure itself goes to
      // the caller.
      if (!stillShown) std::rethrow_exception(failure);
      co_await delay(kDownloadRateLimitRetry);
    }
  }

  // The end of a save or a share: the failure's text, or `done` said and the selection left.
  asio::awaitable<void> endFileAction(bool failed, std::string_view failedText,
                                      QString done = {}) const {
    // On failure the selection stays as it was. On success an empty `done` leaves selection mode
    // without a message, as a save does, since its dialog already named the target.
    if (failed) {
      co_await errorSnack(qtext(failedText));
      co_return;
    }
    auto leave = [done](BrowserActionsPort& page) {
      if (!done.isEmpty()) page.showInfoSnack(done);
      page.leaveSelectionMode();
    };
    auto leaving = step(std::move(leave));
    co_await std::move(leaving);
  }
  // A delete sent as `paced` sends it; its failure, none when it succeeded.
  asio::awaitable<std::exception_ptr> deleteFailure(
      std::function<asio::awaitable<DeleteEntryResponseDto>()> call) const {
    // The response is not needed, only whether there was a failure. A null exception_ptr means
    // success, which lets the delete loops treat failures as plain values and wait between them.
    try {
      auto pending = paced<DeleteEntryResponseDto>(std::move(call));
      co_await std::move(pending);
    } catch (...) {
      co_return std::current_exception();
    }
    co_return nullptr;
  }
  // The result of `call`, or none once its failure has been shown in the error snack bar.
  template <class R>
  asio::awaitable<std::optional<R>> orErrorSnack(std::function<asio::awaitable<R>()> call) const {
    // Makes a single attempt: unlike paced(), a rate limit is shown as a failure and not waited
    // out.
    auto pending = attempt(call);
    Outcome<R> out = co_await std::move(pending);
    if (out.failure) co_await errorSnack(failureText(out.failure));
    co_return std::move(out.value);
  }
  // Asks for a name in the name dialog and makes the change with it (the text trimmed):
  // where the page was and the changed entry. None when cancelled, blank or the initial text
  // again, when the page is gone, or once the change's failure has been shown.
  struct NameQuestion {
    std::string title;
    std::string initial;
    std::string label;
    bool selectBaseName = false;
  };
  asio::awaitable<std::optional<std::pair<BrowserPlace, FileEntryDto>>> changeByName(
      NameQuestion question,
      std::function<asio::awaitable<FileEntryDto>(std::string)> change) const {
    // Serves both rename and new folder. The order matters: ask, check the answer, note the place,
    // and only then send the change.
    if (!ui) co_return std::nullopt;
    const std::optional<std::string> answer = co_await ui->showNameInputDialog(
        question.title, question.initial, question.label, question.selectBaseName);
    if (!answer) co_return std::nullopt;
    std::string name = QString::fromStdString(*answer).trimmed().toStdString();
    // With the initial name "notes", an answer of " notes " is trimmed to the same text and
    // nothing is sent. For a new folder the initial text is empty, so both tests come to the same.
    if (name.empty() || name == question.initial) co_return std::nullopt;
    // Noted before the change is sent, because the user can move to another folder while it runs.
    // The callers hand this place to the page along with the result. It also serves as the check
    // that the page is still there.
    const std::optional<BrowserPlace> where = co_await currentPlace();
    if (!where) co_return std::nullopt;
    std::function<asio::awaitable<FileEntryDto>()> call = [change, name] { return change(name); };
    auto pending = orErrorSnack(std::move(call));
    std::optional<FileEntryDto> changed = co_await std::move(pending);
    if (!changed) co_return std::nullopt;
    co_return std::pair{*where, std::move(*changed)};
  }

  // These coroutines are static and take their arguments by value, so each frame owns its Act and
  // its entries. Neither the lambda that started one nor the BrowserActions object has to stay
  // alive while it is suspended.
  static asio::awaitable<void> openLocalPath(Act act, std::string path, std::string name);
  static asio::awaitable<void> revealLocalPath(Act act, std::string path);
  static asio::awaitable<void> openLocalEntry(Act act, FileRootDto root, FileEntryDto entry);
  static asio::awaitable<void> revealLocalEntry(Act act, FileRootDto root, FileEntryDto entry);
  static asio::awaitable<void> openDownloaded(Act act, FileEntryDto entry, bool reveal);
  static asio::awaitable<void> openOrQueue(Act act, FileRootDto root, FileEntryDto entry);
  static asio::awaitable<void> downloadThenOpen(Act act, FileRootDto root, FileEntryDto entry,
                                                std::uint64_t serial, BrowserPlace where);
  static asio::awaitable<void> download(Act act, FileRootDto root, FileEntryDto entry);
  static asio::awaitable<std::optional<std::vector<std::string>>> localCopies(
      Act act, std::vector<RootedEntry> items);
  static asio::awaitable<void> save(Act act, std::vector<RootedEntry> items);
  static asio::awaitable<void> share(Act act, std::vector<RootedEntry> items);
  static asio::awaitable<void> deleteOne(Act act, FileRootDto root, FileEntryDto entry);
  static asio::awaitable<void> deleteMany(Act act, std::vector<RootedEntry> items);
  static asio::awaitable<void> rename(Act act, FileRootDto root, FileEntryDto entry);
  static asio::awaitable<void> createFolder(Act act, FileRootDto root, std::string parentPath);
  static asio::awaitable<void> pickAndUpload(Act act);
};

namespace {

// The local paths of This Device's entries, resolved through the shared-folder checks.
struct ClipboardCopy {
  std::shared_ptr<UiPort> ui;
  // A member coroutine reads `ui` through the object it was called on, so that object has to stay
  // alive until the copy is done.
  asio::awaitable<void> operator()(std::vector<std::string> paths) const {
    co_await ui->copyFilesToClipboard(std::move(paths));
  }
};

// Gives a folder download a result, because attempt() keeps it in an optional, which cannot hold
// void.
asio::awaitable<bool> folderListed(std::shared_ptr<DownloadCache> cache, FileRootDto root,
                                   FileEntryDto folder) {
  co_await cache->downloadFolder(std::move(root), std::move(folder));
  co_return true;
}

// Fits the callback shape of runLocalFileOperation where one path is wanted. An empty string
// stands for no path.
asio::awaitable<std::string> firstPath(std::vector<std::string> paths) {
  co_return paths.empty() ? std::string() : paths.front();
}

}  // namespace

// Missing services fall back to the real ones: openFile, revealFile and a timer. The page is held
// through its handle, which livePage() has to resolve before each use.
BrowserActions::BrowserActions(BrowserActionsPort& page, const BrowserServices& services,
                               QObject* parent)
    : QObject(parent),
      page_(page.handle()),
      bridge_(services.bridge),
      source_(services.opened.source),
      ui_(services.ui),
      openPath_(services.openPath ? services.openPath : LocalPathAction(&openFile)),
      revealPath_(services.revealPath ? services.revealPath : LocalPathAction(&revealFile)),
      retryDelay_(services.retryDelay ? services.retryDelay : &timerDelay) {}

BrowserActions::~BrowserActions() = default;

// Called on the GUI thread before run(). Everything a coroutine may need later is copied here, so
// that it does not have to read this object from the app loop.
BrowserActions::Act BrowserActions::act(BrowserActionsPort& page) {
  Act made;
  made.self = this;
  made.bridge = bridge_;
  made.source = source_;
  made.ui = ui_;
  made.downloadsOnLoop = page.downloadsOnLoop();
  made.openPath = openPath_;
  made.revealPath = revealPath_;
  made.delay = retryDelay_;
  made.isLocal = page.isLocal();
  made.useTrash = page.deletesUseTrash();
  return made;
}

// Starts `make` on the app loop and keeps the busy count. `purpose` is kept as a bare pointer
// until the coroutine ends, so it has to be a string literal or live as long.
void BrowserActions::run(const char* purpose, std::function<asio::awaitable<void>()> make) {
  // The signal marks only the first start and the last end: two overlapping downloads take the
  // count 0, 1, 2, 1, 0 and busyChanged is emitted twice, not four times.
  if (running_++ == 0) Q_EMIT busyChanged();
  QPointer<BrowserActions> self(this);
  auto* bridge = bridge_;
  bridge_->postToLoop([bridge, self, purpose, make = std::move(make)] {
    asio::co_spawn(bridge->appLoop(), make(), [bridge, self, purpose](std::exception_ptr error) {
      // The actions show the failures they expect themselves; what still escapes is logged here.
      // The count goes down either way, or the page would stay busy.
      if (error) LogEscaped{purpose}(error);
      bridge->postToGui([self] {
        // Back on the GUI thread, because the count is changed only there. The object may have
        // been destroyed meanwhile, and then there is nothing to count.
        if (self && self->running_ > 0 && --self->running_ == 0) Q_EMIT self->busyChanged();
      });
    });
  });
}

void BrowserActions::openEntryAction(const QString& qkey) {
  BrowserActionsPort* page = livePage();
  if (!page) return;
  const std::string key = qkey.toStdString();
  // Comes first: what the page can open within itself, it handles, and no action is started.
  if (page->openInPage(key)) return;
  auto item = page->entryWithRoot(key);
  if (!item) return;
  Act a = act(*page);
  if (page->isLocal()) {
    // The closure owns the item, since the page's own list may change before the coroutine starts.
    run("open a file of this device",
        [a, item = std::move(*item)] { return Act::openLocalEntry(a, item.first, item.second); });
  } else if (!page->openWithSingleClick()) {
    run("open or download a file",
        [a, item = std::move(*item)] { return Act::openOrQueue(a, item.first, item.second); });
  } else {
    // A newer request of this kind makes the older ones stale. If A is clicked as number 1 and B
    // as number 2, A still finishes its download but is not opened, as 1 is no longer the current
    // number.
    const std::uint64_t serial = ++fileRequestSerial_;
    run("download and open a file", [a, item = std::move(*item), serial, where = page->place()] {
      return Act::downloadThenOpen(a, item.first, item.second, serial, where);
    });
  }
}

void BrowserActions::openDownloadedAction(const QString& qkey) {
  BrowserActionsPort* page = livePage();
  if (!page) return;
  auto item = page->entryWithRoot(qkey.toStdString());
  // A folder has no single downloaded file to open.
  if (!item || isFolder(item->second)) return;
  Act a = act(*page);
  if (page->isLocal()) {
    run("open a file of this device",
        [a, item = std::move(*item)] { return Act::openLocalEntry(a, item.first, item.second); });
  } else {
    run("open a downloaded file",
        [a, entry = item->second] { return Act::openDownloaded(a, entry, false); });
  }
}

void BrowserActions::revealEntryAction(const QString& qkey) {
  BrowserActionsPort* page = livePage();
  if (!page) return;
  auto item = page->entryWithRoot(qkey.toStdString());
  if (!item) return;
  Act a = act(*page);
  if (page->isLocal()) {
    // On this device folders can be revealed too; on a peer only a downloaded file has a local
    // path to show.
    run("reveal a file of this device",
        [a, item = std::move(*item)] { return Act::revealLocalEntry(a, item.first, item.second); });
  } else if (!isFolder(item->second)) {
    run("reveal a downloaded file",
        [a, entry = item->second] { return Act::openDownloaded(a, entry, true); });
  }
}

// The common start of the actions on one entry. `step` is one of Act's static coroutines, called
// with the Act and the entry's root. A key the page no longer knows is ignored.
void BrowserActions::runOnEntry(const QString& qkey, const char* purpose, EntryStep step) {
  BrowserActionsPort* page = livePage();
  if (!page) return;
  auto item = page->entryWithRoot(qkey.toStdString());
  if (!item) return;
  Act a = act(*page);
  run(purpose, [a, step, item = std::move(*item)] { return step(a, item.first, item.second); });
}

void BrowserActions::downloadEntryAction(const QString& qkey) {
  runOnEntry(qkey, "download an entry", &Act::download);
}

void BrowserActions::downloadSelectedAction() {
  BrowserActionsPort* page = livePage();
  if (!page) return;
  Act a = act(*page);
  // One run per entry, so the downloads proceed independently, a failure of one does not stop the
  // others, and the page stays busy until the last has ended.
  for (const auto& [root, entry] : page->selectedItems()) {
    run("download an entry",
        [a, root = root, entry = entry] { return Act::download(a, root, entry); });
  }
}

void BrowserActions::cancelDownloadAction(const QString& qkey) {
  BrowserActionsPort* page = livePage();
  if (!page) return;
  auto item = page->entryWithRoot(qkey.toStdString());
  if (!item) return;
  // The function is fetched from the page here but called on the loop, where the cache is used.
  // There is nothing to await and nothing to report, so run() and its busy count are left out.
  bridge_->postToLoop([downloads = page->downloadsOnLoop(), entry = std::move(item->second)] {
    auto cache = downloads ? downloads() : nullptr;
    if (!cache) return;
    if (isFolder(entry)) {
      cache->cancelFolderDownload(entry);
    } else {
      cache->cancelDownload(entry);
    }
  });
}

// Like runOnEntry(), for a list: filesOf() decides which keys count, and an empty answer starts
// nothing. The whole list goes to one coroutine, so it is saved or shared as a unit.
void BrowserActions::runOnFiles(const QStringList& keys, const char* purpose, FilesStep step) {
  BrowserActionsPort* page = livePage();
  if (!page) return;
  auto items = page->filesOf(keys);
  if (items.empty()) return;
  Act a = act(*page);
  run(purpose, [a, step, items = std::move(items)] { return step(a, items); });
}

void BrowserActions::saveEntriesAction(const QStringList& keys) {
  runOnFiles(keys, "save files", &Act::save);
}

void BrowserActions::saveSelectedAction() {
  BrowserActionsPort* page = livePage();
  if (!page) return;
  saveEntriesAction(page->selectedKeyList());
}

void BrowserActions::shareEntriesAction(const QStringList& keys) {
  runOnFiles(keys, "share files", &Act::share);
}

void BrowserActions::shareSelectedAction() {
  BrowserActionsPort* page = livePage();
  if (!page) return;
  shareEntriesAction(page->selectedKeyList());
}

void BrowserActions::deleteEntryAction(const QString& qkey) {
  // Only the permission is checked here; runOnEntry() looks up the page and the entry itself.
  if (!changeablePage()) return;
  runOnEntry(qkey, "delete an entry", &Act::deleteOne);
}

void BrowserActions::deleteSelectedAction() {
  BrowserActionsPort* page = changeablePage();
  if (!page) return;
  auto items = page->selectedItems();
  if (items.empty()) return;
  Act a = act(*page);
  run("delete the selection", [a, items = std::move(items)] { return Act::deleteMany(a, items); });
}

void BrowserActions::renameEntryAction(const QString& qkey) {
  if (!changeablePage()) return;
  runOnEntry(qkey, "rename an entry", &Act::rename);
}

void BrowserActions::createFolderAction() {
  BrowserActionsPort* page = changeablePage();
  if (!page) return;
  // The root id is dereferenced without a test, which relies on changeablePage() passing only a
  // page that is inside a root.
  const BrowserPlace here = page->place();
  auto folder = page->locateEntryRoot(*here.rootId);
  if (!folder) return;
  Act a = act(*page);
  run("create a folder", [a, root = std::move(*folder), path = here.relativePath] {
    return Act::createFolder(a, root, path);
  });
}

void BrowserActions::pickAndUploadAction() {
  BrowserActionsPort* page = changeablePage();
  if (!page) return;
  Act a = act(*page);
  run("pick files to upload", [a] { return Act::pickAndUpload(a); });
}

// Maps a menu entry to the action of the same page. Opening from the menu means the downloaded
// copy and does not start a download; a retry is simply another download. An unknown number does
// nothing.
void BrowserActions::runEntryMenuAction(const QString& key, int action) {
  switch (static_cast<EntryMenu>(action)) {
    case EntryMenu::download:
    case EntryMenu::retry:
      downloadEntryAction(key);
      break;
    case EntryMenu::open:
      openDownloadedAction(key);
      break;
    case EntryMenu::share:
      shareEntriesAction({key});
      break;
    case EntryMenu::save:
      saveEntriesAction({key});
      break;
    case EntryMenu::rename:
      renameEntryAction(key);
      break;
    case EntryMenu::remove:
      deleteEntryAction(key);
      break;
  }
}

// ---- the actions on the app loop ----------------------------------------------------------

asio::awaitable<void> BrowserActions::Act::openLocalPath(Act act, std::string path,
                                                         std::string name) {
  // Runs on the pool so that looking at the file does not hold up the app loop.
  auto check = [path, name] { return runsAsProgram(path, name); };
  const bool program = co_await onPool(std::move(check));
  if (program) {
    const auto& texts = i18n::t().browser;
    const bool yes = co_await act.ask(texts.openProgramTitle(inSentence(name)),
                                      text(texts.openProgramMessage()));
    if (!yes) co_return;
    // The question can stay open for long; if the page was closed meanwhile, nothing is started
    // any more.
    const bool stillShown = co_await act.shown();
    if (!stillShown) co_return;
  }
  // Stays false both when the opener reports failure and when it throws. Either way the file is
  // shown in its folder instead, so the user at least finds it.
  bool opened = false;
  try {
    opened = co_await act.openPath(path);
  } catch (...) {
  }
  if (!opened) co_await revealLocalPath(std::move(act), std::move(path));
}

// The last step of the fallback: if the folder cannot be shown either, the user is told that there
// is no application for the file.
asio::awaitable<void> BrowserActions::Act::revealLocalPath(Act act, std::string path) {
  bool revealed = false;
  try {
    revealed = co_await act.revealPath(path);
  } catch (...) {
  }
  if (!revealed) {
    co_await act.errorSnack(qtext(i18n::t().browser.noApplicationForFile()));
  }
}

asio::awaitable<void> BrowserActions::Act::openLocalEntry(Act act, FileRootDto root,
                                                          FileEntryDto entry) {
  std::exception_ptr failure;
  try {
    // The question goes by the file itself where it can be read, else by its name.
    bool program = runsAsProgram({}, entry.name);
    // The path is resolved only for the program check; the opening below goes through the source
    // with root and entry. With any other kind of source the question rests on the name alone.
    if (auto local = std::dynamic_pointer_cast<LocalFileSource>(act.source)) {
      std::vector<LocalFileItem> items{LocalFileItem{root, entry}};
      auto resolving = runLocalFileOperation(*local, std::move(items), &firstPath);
      const std::string path = co_await std::move(resolving);
      auto check = [path, name = entry.name] { return runsAsProgram(path, name); };
      program = co_await onPool(std::move(check));
    }
    if (program) {
      const auto& texts = i18n::t().browser;
      const bool yes = co_await act.ask(texts.openProgramTitle(inSentence(entry.name)),
                                        text(texts.openProgramMessage()));
      if (!yes) co_return;
      const bool stillShown = co_await act.shown();
      if (!stillShown) co_return;
    }
    co_await act.source->openItem(root, entry);
  } catch (...) {
    // Kept for after the handler, where the snack bar can be awaited.
    failure = std::current_exception();
  }
  if (failure) co_await act.errorSnack(failureText(failure));
}

asio::awaitable<void> BrowserActions::Act::revealLocalEntry(Act act, FileRootDto root,
                                                            FileEntryDto entry) {
  std::string path;
  std::exception_ptr failure;
  try {
    // With a source of another kind the path stays empty, and the action ends without a message.
    if (auto local = std::dynamic_pointer_cast<LocalFileSource>(act.source)) {
      std::vector<LocalFileItem> items{LocalFileItem{root, entry}};
      auto resolving = runLocalFileOperation(*local, std::move(items), &firstPath);
      path = co_await std::move(resolving);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await act.errorSnack(failureText(failure));
    co_return;
  }
  if (!path.empty()) co_await revealLocalPath(std::move(act), std::move(path));
}

asio::awaitable<void> BrowserActions::Act::openDownloaded(Act act, FileEntryDto entry,
                                                          bool reveal) {
  auto downloads = act.downloads();
  if (!downloads) co_return;
  DownloadItemPtr item = downloads->findDownload(entry);
  // Only a finished download with a known path can be opened; a running or failed one is passed
  // over silently.
  if (!item || item->status != DownloadStatus::completed || !item->localPath) co_return;
  std::string path = *item->localPath;
  // The cache's record can outlast the file if it was removed outside the application. The
  // overload with an error code makes an unreadable path count as absent and does not throw.
  auto exists = [path] {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
  };
  if (!(co_await onPool(std::move(exists)))) co_return;
  if (reveal) {
    co_await revealLocalPath(std::move(act), std::move(path));
  } else {
    co_await openLocalPath(std::move(act), std::move(path), entry.name);
  }
}

asio::awaitable<void> BrowserActions::Act::openOrQueue(Act act, FileRootDto root,
                                                       FileEntryDto entry) {
  auto downloads = act.downloads();
  if (!downloads) co_return;
  DownloadItemPtr item = downloads->findDownload(entry);
  // The first use on a file downloads it and a later one opens it. A download that is missing,
  // running or failed goes to download() and is not opened when it completes.
  if (item && item->status == DownloadStatus::completed) {
    co_await openDownloaded(std::move(act), std::move(entry), false);
    co_return;
  }
  co_await download(std::move(act), std::move(root), std::move(entry));
}

asio::awaitable<void> BrowserActions::Act::downloadThenOpen(Act act, FileRootDto root,
                                                            FileEntryDto entry,
                                                            std::uint64_t serial,
                                                            BrowserPlace where) {
  // The cache may go with the page; this keeps it while it waits.
  auto keep = act.downloads();
  if (!keep) co_return;
  // None means that no local copy could be had, and the request ends here.
  const std::optional<std::string> path = co_await keep->ensureLocalCopy(root, entry);
  if (!path) co_return;
  auto isNewest = [serial, where](BrowserActions& actions, BrowserActionsPort& page) {
    // Both values must still match: a newer request changes the serial and moving to another
    // folder changes the place. Either one means that this file should no longer pop up.
    return actions.fileRequestSerial_ == serial && page.place() == where;
  };
  auto asking = act.read<bool>(std::move(isNewest));
  const std::optional<bool> newest = co_await std::move(asking);
  // A closed page gives no value, which counts as stale.
  if (!newest.value_or(false)) co_return;
  co_await openLocalPath(std::move(act), *path, entry.name);
}

asio::awaitable<void> BrowserActions::Act::download(Act act, FileRootDto root, FileEntryDto entry) {
  auto keep = act.downloads();
  if (!keep) co_return;
  std::exception_ptr failure;
  try {
    if (isFolder(entry)) {
      // Only the folder download is repeated on a rate limit. The closure captures by copy,
      // because paced() may call it several times, each time starting the work anew.
      std::function<asio::awaitable<bool>()> call = [keep, root, entry] {
        return folderListed(keep, root, entry);
      };
      auto pending = act.paced<bool>(std::move(call));
      co_await std::move(pending);
    } else {
      co_await keep->enqueueDownloadAction(root, entry);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_await act.errorSnack(failureText(failure));
}

asio::awaitable<std::optional<std::vector<std::string>>> BrowserActions::Act::localCopies(
    Act act, std::vector<RootedEntry> items) {
  // Gives the local paths in the order of `items`; save() pairs the two lists by index. One
  // missing copy makes the whole answer none, though copies already fetched remain in the cache.
  auto keep = act.downloads();
  if (!keep || items.empty()) co_return std::nullopt;
  // Queued together, so that they download side by side; then each is waited for.
  for (const auto& [root, entry] : items) keep->enqueueDownload(root, entry);
  std::vector<std::string> paths;
  for (const auto& [root, entry] : items) {
    auto path = co_await keep->ensureLocalCopy(root, entry);
    if (!path) co_return std::nullopt;
    paths.push_back(std::move(*path));
  }
  co_return paths;
}

asio::awaitable<void> BrowserActions::Act::save(Act act, std::vector<RootedEntry> items) {
  const auto copies = co_await localCopies(act, items);
  // Ends without a message and leaves the selection alone, as does closing a dialog below.
  if (!copies || copies->empty()) co_return;
  bool failed = false;
  try {
    // One file gets a save dialog with its name and replaces what is at the chosen place. Several
    // files get a folder, and none of them replaces an existing file.
    if (items.size() == 1) {
      auto keep = act.downloads();
      std::optional<std::string> target;
      if (act.ui) target = co_await qv::askSaveLocation(*act.ui, items.front().second.name);
      if (!target) co_return;
      // The file copy runs on the pool, as a large file would otherwise block every other
      // coroutine on the loop.
      auto job = [from = copies->front(), to = *target] { saveReplacing(from, to); };
      co_await onPool(std::move(job));
      // Recorded only after the copy succeeded. An exception from the record itself also counts as
      // a failed save.
      co_await act.source->recordSave(items.front().first, items.front().second, *target);
    } else {
      std::optional<std::string> folder;
      if (act.ui) folder = co_await act.ui->pickFolder(text(i18n::t().common.save()));
      if (!folder) co_return;
      for (std::size_t i = 0; i < items.size(); ++i) {
        auto job = [from = (*copies)[i], folder = *folder,
                    name = safeLocalFileName(items[i].second.name)] {
          // Returns the name really used, which can differ from the wanted one if that was taken;
          // it is this path that gets recorded.
          return saveUnique(from, folder, name).string();
        };
        const std::string target = co_await onPool(std::move(job));
        co_await act.source->recordSave(items[i].first, items[i].second, target);
      }
    }
  } catch (...) {
    // The first failure stops the loop. Files saved before it stay where they are, and one message
    // covers the whole save.
    failed = true;
  }
  auto ending = act.endFileAction(failed, i18n::t().browser.saveFailed());
  co_await std::move(ending);
}

asio::awaitable<void> BrowserActions::Act::share(Act act, std::vector<RootedEntry> items) {
  if (!act.ui || items.empty()) co_return;
  bool failed = false;
  try {
    // This device's files need no download: their paths are resolved in place and go to the
    // clipboard from the callback. Files of a peer must have local copies first.
    auto local = act.isLocal ? std::dynamic_pointer_cast<LocalFileSource>(act.source) : nullptr;
    if (local) {
      std::vector<LocalFileItem> files;
      for (const auto& [root, entry] : items) files.push_back(LocalFileItem{root, entry});
      ClipboardCopy copy{act.ui};
      auto pending = runLocalFileOperation(*local, std::move(files), copy);
      co_await std::move(pending);
    } else {
      const auto copies = co_await localCopies(act, items);
      if (!copies) co_return;
      // The clipboard gets the complete list in one call, so a share never holds only part of the
      // files.
      co_await act.ui->copyFilesToClipboard(*copies);
    }
  } catch (...) {
    failed = true;
  }
  auto ending = act.endFileAction(failed, i18n::t().browser.shareFailed(),
                                  qtext(i18n::t().common.copiedToClipboard()));
  co_await std::move(ending);
}

asio::awaitable<void> BrowserActions::Act::deleteOne(Act act, FileRootDto root,
                                                     FileEntryDto entry) {
  const auto& texts = i18n::t();
  std::optional<std::string> token;
  // Runs at most twice. With the trash in use, the first round asks about the trash; if that is
  // refused with a token, the second asks about a permanent delete and sends the token. A failure
  // with a token in hand always ends it.
  for (;;) {
    const bool permanent = token.has_value() || !act.useTrash;
    bool yes = false;
    if (permanent) {
      yes = co_await act.ask(text(texts.browser.deletePermanentlyTitle()),
                             text(texts.common.cannotBeUndone()));
    } else {
      yes = co_await act.ask(text(texts.browser.moveToTrashTitle()), shownPlainly(entry.name));
    }
    if (!yes) co_return;
    // Read after the answer and before the delete, so that the entry is dropped from the place it
    // was shown in, even if the user moves on.
    const std::optional<BrowserPlace> where = co_await act.currentPlace();
    if (!where) co_return;
    std::function<asio::awaitable<DeleteEntryResponseDto>()> call;
    if (token) {
      call = [source = act.source, root, entry, token] {
        return source->deleteItem(root, entry, token);
      };
    } else {
      // Tells the source which mode the user agreed to, so that consent to the trash is not taken
      // as consent to a permanent delete.
      call = [source = act.source, root, entry, permanent] {
        return source->deleteAsAgreed(root, entry,
                                      permanent ? DeleteMode::permanent : DeleteMode::trash);
      };
    }
    auto deleting = act.deleteFailure(std::move(call));
    const std::exception_ptr failure = co_await std::move(deleting);
    if (!failure) {
      auto drop = [where = *where, key = downloadKey(entry)](BrowserActionsPort& page) {
        page.dropEntries(where, {key});
      };
      auto dropping = act.step(std::move(drop));
      co_await std::move(dropping);
      co_return;
    }
    if (!token) {
      if (auto retry = retryTokenOf(failure)) {
        // No second question without a page to ask it on; the entry then stays as it is.
        if (!(co_await act.shown())) co_return;
        token = std::move(retry);
        continue;
      }
    }
    // The peer's token can run out while the question waits, and this has its own text. Other
    // failures show theirs.
    if (token && confirmationExpired(failure)) {
      co_await act.errorSnack(qtext(texts.browser.confirmationExpired()));
    } else {
      co_await act.errorSnack(failureText(failure));
    }
    co_return;
  }
}

asio::awaitable<void> BrowserActions::Act::deleteMany(Act act, std::vector<RootedEntry> items) {
  const auto& texts = i18n::t();
  std::optional<std::string> message;
  // The warning is shown only when the first round is already permanent.
  if (!act.useTrash) message = text(texts.common.cannotBeUndone());
  if (!(co_await act.ask(text(texts.browser.deleteSelectedTitle()), message))) co_return;
  const std::optional<BrowserPlace> where = co_await act.currentPlace();
  if (!where) co_return;

  std::unordered_set<std::string> deleted;
  // An entry whose move to the trash was refused, with the token that permits its permanent
  // delete.
  struct Retry {
    FileRootDto root;
    FileEntryDto entry;
    std::string token;
  };
  std::vector<Retry> retries;
  const DeleteMode agreed = act.useTrash ? DeleteMode::trash : DeleteMode::permanent;
  // One after the other, and a failure does not end the loop. Of five entries, two refused by the
  // trash and one failing otherwise, two are deleted, one message is shown and two wait for the
  // question below.
  for (const auto& [root, entry] : items) {
    std::function<asio::awaitable<DeleteEntryResponseDto>()> call =
        [source = act.source, root = root, entry = entry, agreed] {
          return source->deleteAsAgreed(root, entry, agreed);
        };
    auto deleting = act.deleteFailure(std::move(call));
    const std::exception_ptr failure = co_await std::move(deleting);
    if (!failure) {
      deleted.insert(downloadKey(entry));
    } else if (auto token = retryTokenOf(failure)) {
      retries.push_back(Retry{root, entry, std::move(*token)});
    } else {
      co_await act.errorSnack(failureText(failure));
    }
  }

  bool retry = false;
  if (!retries.empty()) retry = co_await act.shown();
  if (retry) {
    // One question covers all refused entries. On a no, or with the page gone, they are left
    // alone, but those already deleted are still reported to the page below.
    retry = co_await act.ask(text(texts.browser.deletePermanentlyTitle()),
                             text(texts.common.cannotBeUndone()));
  }
  if (retry) {
    // Collected so that several expired tokens give one message instead of one each.
    bool expired = false;
    for (const auto& retry : retries) {
      std::function<asio::awaitable<DeleteEntryResponseDto>()> call = [source = act.source, retry] {
        return source->deleteItem(retry.root, retry.entry, retry.token);
      };
      auto deleting = act.deleteFailure(std::move(call));
      const std::exception_ptr failure = co_await std::move(deleting);
      if (!failure) {
        deleted.insert(downloadKey(retry.entry));
      } else if (confirmationExpired(failure)) {
        expired = true;
      } else {
        co_await act.errorSnack(failureText(failure));
      }
    }
    if (expired) {
      co_await act.errorSnack(qtext(texts.browser.confirmationExpired()));
    }
  }
  // Done once at the end, so the list changes in a single step and also loses the entries of the
  // first round when the second was declined.
  auto drop = [where = *where, deleted = std::move(deleted)](BrowserActionsPort& page) {
    page.dropEntries(where, deleted);
  };
  auto dropping = act.step(std::move(drop));
  co_await std::move(dropping);
}

asio::awaitable<void> BrowserActions::Act::rename(Act act, FileRootDto root, FileEntryDto entry) {
  const auto& texts = i18n::t().browser;
  std::function<asio::awaitable<FileEntryDto>(std::string)> change = [source = act.source, root,
                                                                      entry](std::string name) {
    return source->renameItem(root, entry, std::move(name));
  };
  // The last value asks the dialog to preselect the base name for a file, so that typing does not
  // overwrite the extension; a folder's name has none.
  NameQuestion question{text(texts.rename()), entry.name, text(texts.newName()), !isFolder(entry)};
  auto asked = act.changeByName(std::move(question), std::move(change));
  const auto result = co_await std::move(asked);
  if (!result) co_return;
  const BrowserPlace where = result->first;
  const FileEntryDto renamed = result->second;
  // The page may have moved to another folder during the request. The renamed entry is then not in
  // its list, and the rest is skipped.
  auto isThere = [where](BrowserActions&, BrowserActionsPort& page) {
    return page.place() == where;
  };
  auto asking = act.read<bool>(std::move(isThere));
  const std::optional<bool> still = co_await std::move(asking);
  if (!still.value_or(false)) co_return;
  // The cached copy moves to the new entry before the row is replaced, so that the new row finds
  // its download. The old key is still taken from the old entry.
  if (auto keep = act.downloads()) co_await keep->moveCachedDownload(entry, renamed);
  auto replace = [where, oldKey = downloadKey(entry), renamed](BrowserActionsPort& page) {
    page.replaceEntry(where, oldKey, renamed);
  };
  auto replacing = act.step(std::move(replace));
  co_await std::move(replacing);
}

asio::awaitable<void> BrowserActions::Act::createFolder(Act act, FileRootDto root,
                                                        std::string parentPath) {
  const auto& texts = i18n::t().browser;
  std::function<asio::awaitable<FileEntryDto>(std::string)> change =
      [source = act.source, root, parentPath](std::string name) {
        return source->makeFolder(root, parentPath, std::move(name));
      };
  // The parent's path is fixed when the action starts, so the folder is made where the user asked
  // for it.
  NameQuestion question{text(texts.newFolder()), std::string(), text(texts.folderName()), false};
  auto asked = act.changeByName(std::move(question), std::move(change));
  const auto made = co_await std::move(asked);
  if (!made) co_return;
  auto append = [made = *made](BrowserActionsPort& page) {
    // The place noted before the change goes along, so the page can tell whether the new folder
    // belongs to what it shows.
    page.appendEntry(made.first, made.second);
  };
  auto appending = act.step(std::move(append));
  co_await std::move(appending);
}

asio::awaitable<void> BrowserActions::Act::pickAndUpload(Act act) {
  if (!act.ui) co_return;
  const std::vector<PickedFile> picked = co_await act.ui->pickLocalFilesForUpload();
  if (picked.empty()) co_return;
  const bool stillShown = co_await act.shown();
  if (!stillShown) co_return;
  // The upload sources are made on the pool, off the app loop, in the order in which the files
  // were picked.
  auto build = [picked] {
    std::vector<UploadSourcePtr> sources;
    sources.reserve(picked.size());
    for (const auto& file : picked) sources.push_back(makePickedUploadSource(file));
    return sources;
  };
  std::vector<UploadSourcePtr> sources = co_await onPool(std::move(build));
  auto hand = [sources](BrowserActionsPort& page) { page.uploadHere(sources); };
  auto handing = act.step(std::move(hand));
  const bool handed = co_await std::move(handing);
  // The page did not take the sources over, so they are released here. The closure held copies of
  // the shared pointers, which leaves this list intact.
  if (!handed) {
    for (const auto& source : sources) source->release();
  }
}

}  // namespace qv::screens
