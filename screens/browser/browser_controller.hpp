#pragma once
// The state of one file browser page over the file source of a paired computer or of this
// computer: the stack of locations with their listings, loading with stale replies dropped,
// the visible entries (order and search), selection and keyboard focus, the page's keys,
// close and its confirmation, uploads into the current folder and the reveal of an entry.
// Lives on the GUI thread; reaches the source and the page's downloads only through the
// bridge. A reply is applied only while its request is the newest and the page is mounted.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/cancel_token.hpp"
#include "client/file_source.hpp"
#include "client/upload_source.hpp"
#include "records/enums.hpp"
#include "records/ui_port.hpp"
#include "screens/browser/breadcrumb_model.hpp"
#include "screens/browser/browser_clock.hpp"
#include "screens/browser/browser_entries_model.hpp"
#include "screens/browser/browser_errors.hpp"
#include "screens/browser/browser_metrics.hpp"
#include "screens/browser/entry_order.hpp"
#include "screens/browser/reveal_viewport.hpp"

namespace qv {
class DownloadCache;
namespace shell {
class QtBridge;
}
}  // namespace qv

namespace qv::screens {

inline constexpr std::chrono::milliseconds kSearchDebounce{100};
inline constexpr std::chrono::milliseconds kRevealStepWait{16};
inline constexpr int kRevealMaxTries = 6;
// Work that the page does "after the next frame" runs once the event loop turns.
inline constexpr std::chrono::milliseconds kNextFrame{0};

// One level of the location stack, replaced as a whole when it changes.
struct BrowserLocation {
  std::optional<std::string> rootId;  // absent at the roots level
  std::string relativePath;
  QString title;
  double scrollOffset = 0;
  Entries entries;  // null until the first listing arrives; unsorted
  bool truncated = false;
};

// What the uploads panel is opened with.
struct UploadPanelRequest {
  std::shared_ptr<FileSource> source;
  FileRootDto root;
  std::string parentPath;
  bool deletesUseTrash = false;
  std::vector<UploadSourcePtr> sources;
  // Remote sources only: keeps an uploaded file as a downloaded copy of the page. Runs on the
  // app loop; the panel awaits it before it may release the source.
  std::function<boost::asio::awaitable<void>(FileEntryDto, UploadSourcePtr)> storeUploadedCopy;
};
// Opens the panel; `closed` runs on the GUI thread with the uploaded entries (maybe none).
using UploadPanelLauncher = std::function<void(
    UploadPanelRequest request, std::function<void(std::vector<FileEntryDto>)> closed)>;

// Opens or reveals a local file; true when the desktop took it. Runs on the app loop.
using LocalPathAction = std::function<boost::asio::awaitable<bool>(std::string path)>;

struct BrowserServices {
  shell::QtBridge* bridge = nullptr;
  // Questions, pickers and the clipboard (none in some tests: the actions that need it end).
  std::shared_ptr<UiPort> ui;
  // The desktop's default application and file manager; the native calls when absent.
  LocalPathAction openPath;
  LocalPathAction revealPath;
  // The wait before a request refused for the peer's rate limit is sent again; a timer on
  // the app loop when absent.
  std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)> retryDelay;
  OpenedFileSource opened;
  std::optional<std::string> initialRootId;
  std::string initialPath;
  // Runs on the app loop: the page's download manager (none in some tests).
  std::function<std::shared_ptr<DownloadCache>()> makeDownloads;
  UploadPanelLauncher showUploadPanel;
  std::shared_ptr<BrowserClock> clock;  // Qt timers when absent
};

enum class KeyPhase { down, repeat, up };

// What the tiles' drag-out items reach: the bridge, the opened source and, called on the app
// loop, the page's download manager (none before it is made, or without one).
struct BrowserDragServices {
  shell::QtBridge* bridge = nullptr;
  std::shared_ptr<FileSource> source;
  std::function<std::shared_ptr<DownloadCache>()> downloads;
};

class BrowserController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made for the device that the page opens")
  Q_PROPERTY(qv::screens::BrowserEntriesModel* entries READ entries CONSTANT)
  Q_PROPERTY(qv::screens::BreadcrumbModel* breadcrumbModel READ breadcrumbModel CONSTANT)
  Q_PROPERTY(bool atRoots READ atRoots NOTIFY changed)
  Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY changed)
  Q_PROPERTY(bool truncated READ truncated NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY changed)
  Q_PROPERTY(QString loadErrorKind READ loadErrorKind NOTIFY changed)
  Q_PROPERTY(QString loadErrorCode READ loadErrorCode NOTIFY changed)
  Q_PROPERTY(QString loadErrorMessage READ loadErrorMessage NOTIFY changed)
  Q_PROPERTY(QString openingKey READ openingKey NOTIFY changed)
  Q_PROPERTY(bool canWrite READ canWrite NOTIFY changed)
  Q_PROPERTY(bool deletesUseTrash READ deletesUseTrash NOTIFY changed)
  Q_PROPERTY(bool isLocal READ isLocal NOTIFY changed)
  Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
  Q_PROPERTY(bool closing READ closing NOTIFY changed)
  Q_PROPERTY(bool popAllowed READ popAllowed NOTIFY changed)
  Q_PROPERTY(int sortField READ sortFieldIndex NOTIFY changed)
  Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY changed)
  Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY changed)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY changed)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(QString focusedKey READ focusedKey NOTIFY changed)
  Q_PROPERTY(QString anchorKey READ anchorKey NOTIFY changed)
  Q_PROPERTY(QString revealKey READ revealKey NOTIFY changed)
  Q_PROPERTY(bool barsVisible READ barsVisible NOTIFY changed)
  Q_PROPERTY(bool gridView READ gridView WRITE setGridView NOTIFY changed)
  Q_PROPERTY(bool confirmClose READ confirmClose WRITE setConfirmClose NOTIFY changed)
  Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY changed)
  // The shown language's tag ("en", "zh-Hans"): the tiles write dates in its conventions.
  Q_PROPERTY(QString languageTag READ languageTag WRITE setLanguageTag NOTIFY changed)
  // The "open_files_with_single_click" setting: a tap on a remote file downloads and opens it.
  Q_PROPERTY(
      bool openWithSingleClick READ openWithSingleClick WRITE setOpenWithSingleClick NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  // The entry menu's choices, in their declared order.
  enum class EntryMenu { download, retry, open, share, save, rename, remove };
  Q_ENUM(EntryMenu)

  explicit BrowserController(BrowserServices services, QObject* parent = nullptr);
  ~BrowserController() override;

  // ---- entry actions (keys are download keys; an unknown key does nothing) ----
  // A tap or Enter: toggles in selection mode, opens a folder, opens or downloads a file.
  Q_INVOKABLE void openEntryAction(const QString& key);
  // Opens the completed local copy of a remote file, or a file of this device.
  Q_INVOKABLE void openDownloadedAction(const QString& key);
  // Shows the entry in the desktop's file manager (this device's files, or a local copy).
  Q_INVOKABLE void revealEntryAction(const QString& key);
  Q_INVOKABLE void downloadEntryAction(const QString& key);
  Q_INVOKABLE void downloadSelectedAction();
  Q_INVOKABLE void cancelDownloadAction(const QString& key);
  // Save and share act on the files among `keys`; folders are left out.
  Q_INVOKABLE void saveEntriesAction(const QStringList& keys);
  Q_INVOKABLE void saveSelectedAction();
  Q_INVOKABLE void shareEntriesAction(const QStringList& keys);
  Q_INVOKABLE void shareSelectedAction();
  Q_INVOKABLE void deleteEntryAction(const QString& key);
  Q_INVOKABLE void deleteSelectedAction();
  Q_INVOKABLE void renameEntryAction(const QString& key);
  Q_INVOKABLE void createFolderAction();
  Q_INVOKABLE void pickAndUploadAction();
  // `action` is an EntryMenu value.
  Q_INVOKABLE void runEntryMenuAction(const QString& key, int action);
  // The entry's download for its tile: "status" (queued, downloading, completed, failed,
  // canceled; absent when none), "bytesDone", "totalBytes" (absent when unknown), "progress"
  // (0..1, absent when unknown). Re-read after downloadsChanged.
  Q_INVOKABLE QVariantMap downloadState(const QString& key);
  // Whether the selection holds at least one file (save and share act on those).
  Q_INVOKABLE bool selectionHasFiles();

  // ---- locations and loading ----
  // `done` runs when the reply (or failure) has been handled, also when it was dropped.
  void load(std::function<void()> done = {});
  void openFolder(std::string rootId, std::string relativePath, QString title, std::string key,
                  std::function<void()> done = {});
  Q_INVOKABLE void reload() { load(); }
  // Opens the folder entry at a visible row: a root at the roots level, else a sub-folder.
  Q_INVOKABLE void openFolderAt(int row);
  Q_INVOKABLE bool goUp();
  Q_INVOKABLE void goToLevel(int index);
  // The pop guard: true when the pop was turned into a step of the page.
  Q_INVOKABLE bool interceptPop();
  Q_INVOKABLE void requestClose();
  Q_INVOKABLE void answerCloseConfirmation(bool yes);
  Q_INVOKABLE void closeNow();
  // The page left the UI tree: nothing is applied any more and the downloads are disposed.
  void unmount();
  bool mounted() const { return mounted_; }
  std::optional<FileRootDto> locateEntryRoot(const std::string& rootId) const;

  // ---- visible entries, sort and search ----
  const std::vector<EntryIndex>& visibleIndices();
  const FileEntryDto& entryAt(EntryIndex index) const { return (*currentEntries())[index]; }
  std::vector<const FileEntryDto*> visibleEntries();
  std::vector<const FileEntryDto*> selectedVisibleEntries();
  Q_INVOKABLE void chooseSortField(int field);
  void chooseSortField(SortField field);
  Q_INVOKABLE void openSearch(const QString& initialText = {});
  Q_INVOKABLE void closeSearch();
  void setSearchText(const QString& text);

  // ---- selection and keyboard ----
  Q_INVOKABLE void enterSelectionMode(const QString& key = {});
  Q_INVOKABLE void leaveSelectionMode();
  Q_INVOKABLE void toggleEntrySelection(const QString& key);
  Q_INVOKABLE void toggleFocusedSelection(const QString& key);
  Q_INVOKABLE void selectAll();
  Q_INVOKABLE void invertSelection();
  void moveFocusBy(int delta, bool extend);
  void moveFocusTo(int index, bool extend);
  int pageStep() const;
  int gridColumnCount() const;
  // The page focus holder's key handler. `focusInPage`: the holder or something inside it
  // has the keyboard focus.
  bool handleBrowserKey(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                        KeyPhase phase, bool focusInPage);
  Q_INVOKABLE bool handleBrowserKey(int key, int modifiers, const QString& text, int phase,
                                    bool focusInPage) {
    return handleBrowserKey(key, Qt::KeyboardModifiers(modifiers), text,
                            static_cast<KeyPhase>(phase), focusInPage);
  }
  // Keys seen by the search field before it edits: Escape and Backspace in an empty field
  // close the search; everything else is left to the field.
  bool handleSearchTyping(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                          KeyPhase phase);
  Q_INVOKABLE bool handleSearchFieldKey(int key, int modifiers, const QString& text, int phase) {
    return handleSearchTyping(key, Qt::KeyboardModifiers(modifiers), text,
                              static_cast<KeyPhase>(phase));
  }
  void setWindowMetrics(WindowMetrics metrics) { window_ = metrics; }
  Q_INVOKABLE void setWindowMetrics(double width, double insetLeft, double insetRight) {
    window_ = {width, insetLeft, insetRight};
  }
  void setViewport(RevealViewport* viewport) { viewport_ = viewport; }

  // ---- upload and reveal ----
  // `target`: rootId and relativePath of the folder to upload into; the current one if absent.
  void uploadThenReveal(
      std::vector<UploadSourcePtr> sources,
      std::optional<std::pair<std::optional<std::string>, std::string>> target = std::nullopt,
      std::function<void()> done = {});
  void highlightEntry(const FileEntryDto& entry, bool showBarsAfter = true);
  void highlightKey(const std::string& key, bool showBarsAfter);
  Q_INVOKABLE void showBars();
  // A scroll position update of the page's own list: hides the bars moving down inside it.
  Q_INVOKABLE void handleListScroll(double offset, double minExtent, double maxExtent);

  // ---- read by the page ----
  BrowserDragServices dragServices() const {
    return {bridge_, source_, [side = loopSide_] { return side->downloads; }};
  }
  BrowserEntriesModel* entries() { return model_; }
  BreadcrumbModel* breadcrumbModel() { return breadcrumb_; }
  const std::vector<BrowserLocation>& locations() const { return locations_; }
  QStringList breadcrumb() const;
  bool atRoots() const { return !locations_.back().rootId; }
  bool hasEntries() const { return currentEntries() != nullptr; }
  bool truncated() const { return locations_.back().truncated; }
  bool loading() const { return loading_; }
  bool hasLoadError() const { return loadError_.has_value(); }
  const std::optional<BrowserError>& loadError() const { return loadError_; }
  QString loadErrorKind() const { return loadError_ ? loadError_->kindName() : QString(); }
  QString loadErrorCode() const { return loadError_ ? loadError_->code : QString(); }
  QString loadErrorMessage() const { return loadError_ ? loadError_->message : QString(); }
  QString openingKey() const { return optionalText(openingKey_); }
  bool canWrite() const { return canWrite_; }
  bool deletesUseTrash() const { return deletesUseTrash_; }
  bool isLocal() const { return isLocal_; }
  QString displayName() const { return displayName_; }
  bool closing() const { return closing_; }
  bool popAllowed() const { return popAllowed_; }
  SortField sortField() const { return sortField_; }
  int sortFieldIndex() const { return static_cast<int>(sortField_); }
  bool sortAscending() const { return sortAscending_; }
  bool searchOpen() const { return searchOpen_; }
  QString searchText() const { return searchText_; }
  bool selectionMode() const { return selectionMode_; }
  int selectedCount() { return selectionCounts().entries; }
  // The selected entries among the visible ones: all of them, and the files among them.
  struct SelectionCounts {
    int entries = 0;
    int files = 0;
  };
  const SelectionCounts& selectionCounts();
  const std::vector<std::string>& selectedKeys() const { return selectedOrder_; }
  // The selection in the order it was made, as the actions take keys.
  QStringList selectedKeyList() const;
  QString focusedKey() const { return optionalText(focusedKey_); }
  QString anchorKey() const { return optionalText(anchorKey_); }
  QString revealKey() const { return optionalText(revealKey_); }
  bool barsVisible() const { return barsVisible_; }
  double lastScrollOffset() const { return lastScrollOffset_; }
  std::uint64_t generation() const { return generation_; }
  bool gridView() const { return gridView_; }
  void setGridView(bool on);
  bool confirmClose() const { return confirmClose_; }
  void setConfirmClose(bool on);
  bool rightToLeft() const { return rightToLeft_; }
  void setRightToLeft(bool on);
  QString languageTag() const { return languageTag_; }
  void setLanguageTag(const QString& tag);
  bool openWithSingleClick() const { return openWithSingleClick_; }
  void setOpenWithSingleClick(bool on);
  // An action is running (tests wait for it).
  bool busy() const { return runningActions_ > 0; }

 Q_SIGNALS:
  // One rebuild of the page.
  void changed();
  void searchTextChanged();
  // The page's download manager changed.
  void downloadsChanged();
  // The page asks whether to close; answer with answerCloseConfirmation.
  void closeConfirmationRequested(bool mentionTemporaryDownloads);
  void errorSnackRequested(const QString& text);
  void infoSnackRequested(const QString& text);
  // The pop is let through now: the page pops itself.
  void popPage();
  void searchFocusRequested();
  void pageFocusRequested();
  void breadcrumbToEnd();

 private:
  struct Request {
    std::uint64_t generation = 0;
    CancelTokenPtr token = std::make_shared<CancelToken>();
    bool cancelled = false;  // GUI side: the token was cancelled by this page
  };
  using RequestPtr = std::shared_ptr<Request>;
  // The part of the page that lives on the app loop: its download manager.
  struct LoopSide {
    std::shared_ptr<DownloadCache> downloads;
    int listener = -1;
  };
  struct Act;
  // Where the page is: a change applies only while the page is still there.
  struct Place {
    std::optional<std::string> rootId;
    std::string relativePath;
    bool operator==(const Place&) const = default;
  };
  // What a tile shows of its entry's download.
  struct DownloadView {
    FileEntryDto entry;
    DownloadStatus status = DownloadStatus::queued;
    std::int64_t bytesDone = 0;
    std::optional<std::int64_t> totalBytes;
  };
  static boost::asio::awaitable<void> storeUploadedCopyOn(std::shared_ptr<LoopSide> side,
                                                          FileRootDto root, FileEntryDto entry,
                                                          UploadSourcePtr upload);

  static QString optionalText(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
  }
  const Entries& currentEntries() const { return locations_.back().entries; }
  void start();
  void onStarted(QString displayName, bool isLocal);
  RequestPtr newRequest();
  void cancelRequest();
  bool isCurrent(const RequestPtr& request) const {
    return mounted_ && request->generation == generation_;
  }
  template <class R>
  void callSource(std::function<boost::asio::awaitable<R>(FileSource&)> call,
                  std::function<void(std::exception_ptr, R)> done);
  void failLoad(const RequestPtr& request, std::exception_ptr error);
  void afterStackMove();
  // Hands the breadcrumb the stack: after every change of its levels or titles.
  void syncBreadcrumb();
  void clearSearch();
  // Leaves selection mode without a rebuild of its own.
  void leaveSelectionQuietly();
  void leaveSelectionIfSelecting();
  BrowserClock::Id startTimer(std::chrono::milliseconds delay, std::function<void()> fn);
  void afterNextFrame(std::function<void()> fn);
  void rebuild();
  BrowserEntriesModel::TileContext tileContext() const;
  void refreshModel();
  std::int64_t visiblePositionOf(const std::optional<std::string>& key);
  unsigned flagsOf(const std::string& key) const;
  void selectKeys(std::vector<std::string> keys);
  void addSelected(const std::string& key);
  void removeSelected(const std::string& key);
  void openEntry(const std::string& key);
  void revealStep(std::string key, int attempt);
  void finishReveal(const std::string& key);
  void revealBuiltTile(const std::string& key);
  void releaseSources(std::vector<UploadSourcePtr> sources);
  void disposeDownloads();
  void openFolderEntry(const FileEntryDto& entry);

  // ---- entry actions ----
  // Runs an action on the app loop; `make` is called there.
  void runAction(const char* purpose, std::function<boost::asio::awaitable<void>()> make);
  // Runs `step` with the entry of that key and its root; nothing when either is gone.
  using EntryStep = boost::asio::awaitable<void> (*)(Act, FileRootDto, FileEntryDto);
  void runOnEntry(const QString& key, const char* purpose, EntryStep step);
  // Runs `step` with the files among those keys, each with its root; nothing without one.
  using FilesStep =
      boost::asio::awaitable<void> (*)(Act, std::vector<std::pair<FileRootDto, FileEntryDto>>);
  void runOnFiles(const QStringList& keys, const char* purpose, FilesStep step);
  Act act();
  Place place() const { return {locations_.back().rootId, locations_.back().relativePath}; }
  const FileEntryDto* entryByKey(const std::string& key);
  // The entry with that key and its root; none when either is not there.
  std::optional<std::pair<FileRootDto, FileEntryDto>> entryWithRoot(const QString& key);
  // The files among `keys` that are entries of the current location, in display order.
  std::vector<std::pair<FileRootDto, FileEntryDto>> filesOf(const QStringList& keys);
  std::vector<std::pair<FileRootDto, FileEntryDto>> selectedItems();
  // After a change at `where`: drops `keys` from its entries and the selection, then
  // reloads it; nothing when the page has moved on.
  void dropEntries(const Place& where, const std::unordered_set<std::string>& keys);
  void replaceEntry(const Place& where, const std::string& oldKey, const FileEntryDto& entry);
  void appendEntry(const Place& where, const FileEntryDto& entry);

  BrowserServices services_;
  shell::QtBridge* bridge_;
  std::shared_ptr<FileSource> source_;
  std::shared_ptr<BrowserClock> clock_;
  std::shared_ptr<LoopSide> loopSide_;

  std::vector<BrowserLocation> locations_;
  std::vector<FileRootDto> roots_;
  bool canWrite_ = false;
  bool deletesUseTrash_ = false;
  bool isLocal_ = false;
  QString displayName_;
  bool loading_ = false;
  std::optional<BrowserError> loadError_;
  std::optional<std::string> openingKey_;
  std::uint64_t generation_ = 0;
  RequestPtr request_;
  bool mounted_ = true;
  bool closing_ = false;
  bool askingClose_ = false;
  bool popAllowed_ = false;
  bool downloadsDisposed_ = false;

  SortField sortField_ = SortField::name;
  bool sortAscending_ = true;
  bool searchOpen_ = false;
  QString searchText_;
  std::optional<BrowserClock::Id> debounce_;
  EntryOrder order_;
  BrowserEntriesModel* model_;
  BreadcrumbModel* breadcrumb_;
  Entries modelEntries_;
  Place modelPlace_;
  SortField modelField_ = SortField::name;
  bool modelAscending_ = true;
  QString modelQuery_;

  bool selectionMode_ = false;
  std::vector<std::string> selectedOrder_;
  std::unordered_set<std::string> selected_;
  // Counts every change of the selection; the counts below are kept for one generation, one
  // listing and one query, so bindings and the page read them without walking the keys.
  std::uint64_t selectionGeneration_ = 0;
  struct CountsCache {
    std::uint64_t generation = 0;
    Entries entries;
    QString query;
    SelectionCounts counts;
    bool valid = false;
  } countsCache_;
  std::optional<std::string> focusedKey_;
  std::optional<std::string> anchorKey_;
  bool barsVisible_ = true;
  double lastScrollOffset_ = 0;
  std::optional<std::string> revealKey_;
  bool showBarsAfterReveal_ = true;

  bool gridView_ = false;
  bool confirmClose_ = true;
  bool rightToLeft_ = false;
  QString languageTag_ = QStringLiteral("en");
  bool openWithSingleClick_ = true;
  int runningActions_ = 0;
  // Counts the taps that download a file before opening it; only the newest one opens.
  std::uint64_t fileRequestSerial_ = 0;
  std::unordered_map<std::string, DownloadView> downloadViews_;
  WindowMetrics window_;
  RevealViewport* viewport_ = nullptr;
};

}  // namespace qv::screens
