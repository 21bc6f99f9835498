#pragma once
// The state of one file browser page over the file source of a paired computer or of this
// computer: the stack of locations with their listings, loading with stale replies dropped,
// the visible entries (order and search), selection and keyboard focus, the page's keys,
// close and its confirmation, uploads into the current folder and the reveal of an entry.
// Lives on the GUI thread; reaches the source and the page's downloads only through the
// bridge. A reply is applied only while its request is the newest and the page is mounted.
// The entry actions (BrowserActions) reach it through its actions port.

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
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/cancel_token.hpp"
#include "client/error_texts.hpp"
#include "client/file_source.hpp"
#include "records/enums.hpp"
#include "screens/browser/breadcrumb_model.hpp"
#include "screens/browser/browser_actions.hpp"
#include "screens/browser/browser_clock.hpp"
#include "screens/browser/browser_entries_model.hpp"
#include "screens/browser/browser_metrics.hpp"
#include "screens/browser/browser_services.hpp"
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

enum class KeyPhase { down, repeat, up };

class BrowserController : public QObject, public BrowserActionsPort {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made for the device that the page opens")
  Q_PROPERTY(qv::screens::BrowserEntriesModel* entries READ entries CONSTANT)
  Q_PROPERTY(qv::screens::BreadcrumbModel* breadcrumbModel READ breadcrumbModel CONSTANT)
  Q_PROPERTY(bool atRoots READ atRoots NOTIFY listingChanged)
  Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY listingChanged)
  Q_PROPERTY(bool truncated READ truncated NOTIFY listingChanged)
  // The current location's title, as its crumb shows it.
  Q_PROPERTY(QString locationTitle READ locationTitle NOTIFY listingChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY loadingChanged)
  Q_PROPERTY(QString loadErrorKind READ loadErrorKind NOTIFY loadingChanged)
  Q_PROPERTY(QString loadErrorCode READ loadErrorCode NOTIFY loadingChanged)
  Q_PROPERTY(QString loadErrorMessage READ loadErrorMessage NOTIFY loadingChanged)
  Q_PROPERTY(QString openingKey READ openingKey NOTIFY loadingChanged)
  Q_PROPERTY(bool canWrite READ canWrite NOTIFY deviceChanged)
  Q_PROPERTY(bool deletesUseTrash READ deletesUseTrash NOTIFY deviceChanged)
  Q_PROPERTY(bool isLocal READ isLocal NOTIFY deviceChanged)
  Q_PROPERTY(QString displayName READ displayName NOTIFY deviceChanged)
  Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)
  Q_PROPERTY(bool popAllowed READ popAllowed NOTIFY closingChanged)
  Q_PROPERTY(int sortField READ sortFieldIndex NOTIFY sortChanged)
  Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortChanged)
  Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY searchOpenChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
  Q_PROPERTY(QString focusedKey READ focusedKey NOTIFY focusedKeyChanged)
  Q_PROPERTY(QString anchorKey READ anchorKey NOTIFY selectionChanged)
  Q_PROPERTY(QString revealKey READ revealKey NOTIFY revealKeyChanged)
  Q_PROPERTY(bool barsVisible READ barsVisible NOTIFY barsVisibleChanged)
  Q_PROPERTY(bool gridView READ gridView WRITE setGridView NOTIFY gridViewChanged)
  Q_PROPERTY(bool confirmClose READ confirmClose WRITE setConfirmClose NOTIFY confirmCloseChanged)
  Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY rightToLeftChanged)
  // The shown language's tag ("en", "zh-Hans"): the tiles write dates in its conventions.
  Q_PROPERTY(QString languageTag READ languageTag WRITE setLanguageTag NOTIFY languageTagChanged)
  // The "open_files_with_single_click" setting: a tap on a remote file downloads and opens it.
  Q_PROPERTY(bool openWithSingleClick READ openWithSingleClick WRITE setOpenWithSingleClick NOTIFY
                 openWithSingleClickChanged)

 public:
  explicit BrowserController(BrowserServices services, QObject* parent = nullptr);
  ~BrowserController() override;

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
  bool mounted() const override { return mounted_; }
  std::optional<FileRootDto> locateEntryRoot(const std::string& rootId) const override;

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
  Q_INVOKABLE void leaveSelectionMode() override;
  Q_INVOKABLE void toggleEntrySelection(const QString& key);
  Q_INVOKABLE void toggleFocusedSelection(const QString& key);
  Q_INVOKABLE void selectAll();
  Q_INVOKABLE void invertSelection();
  void moveFocusBy(int delta, bool extend);
  void moveFocusTo(int index, bool extend);
  // After a move in the location stack made from the keys: the keyboard's entry lands on the
  // folder just left (going up) or on the first entry (a folder opened), once the location's
  // entries are listed.
  Q_INVOKABLE void focusLanding();
  Q_INVOKABLE void focusPosition(int position) { moveFocusTo(position, false); }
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
  QString locationTitle() const { return locations_.back().title; }
  bool loading() const { return loading_; }
  bool hasLoadError() const { return loadError_.has_value(); }
  const std::optional<UserError>& loadError() const { return loadError_; }
  QString loadErrorKind() const;
  QString loadErrorCode() const {
    return loadError_ ? QString::fromStdString(loadError_->code) : QString();
  }
  // A peer's answer or a text worded for the person; never an exception's own words.
  QString loadErrorMessage() const {
    return loadError_ ? QString::fromStdString(loadError_->words) : QString();
  }
  QString openingKey() const { return optionalText(openingKey_); }
  bool canWrite() const override { return canWrite_; }
  bool deletesUseTrash() const override { return deletesUseTrash_; }
  bool isLocal() const override { return isLocal_; }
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
  QStringList selectedKeyList() const override;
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
  bool openWithSingleClick() const override { return openWithSingleClick_; }
  void setOpenWithSingleClick(bool on);

  // ---- the actions' port ----
  BrowserPlace place() const override {
    return {locations_.back().rootId, locations_.back().relativePath};
  }
  bool openInPage(const std::string& key) override;
  std::optional<RootedEntry> entryWithRoot(const std::string& key) override;
  std::vector<RootedEntry> filesOf(const QStringList& keys) override;
  std::vector<RootedEntry> selectedItems() override;
  void dropEntries(const BrowserPlace& where, const std::unordered_set<std::string>& keys) override;
  void replaceEntry(const BrowserPlace& where, const std::string& oldKey,
                    const FileEntryDto& entry) override;
  void appendEntry(const BrowserPlace& where, const FileEntryDto& entry) override;
  void uploadHere(std::vector<UploadSourcePtr> sources) override;
  void showErrorSnack(const QString& text) override;
  void showInfoSnack(const QString& text) override;
  std::function<std::shared_ptr<DownloadCache>()> downloadsOnLoop() const override {
    return dragServices().downloads;
  }

 Q_SIGNALS:
  // One rebuild of the page; the finer signals below name what changed with it.
  void changed();
  void listingChanged();
  void loadingChanged();
  void deviceChanged();
  void closingChanged();
  void sortChanged();
  void searchOpenChanged();
  void selectionChanged();
  void focusedKeyChanged();
  void revealKeyChanged();
  void barsVisibleChanged();
  void gridViewChanged();
  void confirmCloseChanged();
  void rightToLeftChanged();
  void languageTagChanged();
  void openWithSingleClickChanged();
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
  // A download seen running ended complete (`name`: the entry's name, as the peer sent it).
  void downloadFinished(const QString& name);
  // Return on the focused entry: the entry's open action.
  void openRequested(const QString& key);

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
  using Place = BrowserPlace;
  // What the properties showed at the last change, by their change signals.
  struct Published {
    std::tuple<bool, bool, bool, QString> listing;
    std::tuple<bool, bool, QString, QString, QString, std::optional<std::string>> loading;
    std::tuple<bool, bool, bool, QString> device;
    std::tuple<bool, bool> closing;
    std::tuple<SortField, bool> sort;
    bool searchOpen = false;
    std::tuple<bool, int, std::optional<std::string>> selection;
    std::optional<std::string> focusedKey;
    std::optional<std::string> revealKey;
    bool barsVisible = true;
    bool gridView = false;
    bool confirmClose = true;
    bool rightToLeft = false;
    QString languageTag;
    bool openWithSingleClick = true;
  };
  Published published();
  // Tells the page what changed: each finer signal whose properties changed, then `changed`.
  void publish();
  // What a tile shows of its entry's download.
  struct DownloadView {
    FileEntryDto entry;
    DownloadStatus status = DownloadStatus::queued;
    std::int64_t bytesDone = 0;
    std::optional<std::int64_t> totalBytes;
  };
  void takeDownloadViews(std::unordered_map<std::string, DownloadView> views);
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
  const FileEntryDto* entryByKey(const std::string& key);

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
  std::optional<UserError> loadError_;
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
  // Where `focusLanding` puts the keyboard's entry (the first entry when absent), and whether
  // it waits for the listing.
  std::optional<std::string> landingKey_;
  bool landingWanted_ = false;
  bool barsVisible_ = true;
  double lastScrollOffset_ = 0;
  std::optional<std::string> revealKey_;
  bool showBarsAfterReveal_ = true;

  bool gridView_ = false;
  bool confirmClose_ = true;
  bool rightToLeft_ = false;
  QString languageTag_ = QStringLiteral("en");
  bool openWithSingleClick_ = true;
  std::unordered_map<std::string, DownloadView> downloadViews_;
  WindowMetrics window_;
  RevealViewport* viewport_ = nullptr;
  Published published_;
};

}  // namespace qv::screens
