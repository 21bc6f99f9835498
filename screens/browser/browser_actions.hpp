#pragma once
// The page's actions on entries: open, download, save, share, delete, rename, new folder and
// upload. Each runs as a coroutine on the app loop, where the source and the downloads live;
// it reaches the page only through the page's port, in steps on the GUI thread, and only
// while the page is shown. Owned by the page's session, beside the page's controller.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "screens/browser/browser_services.hpp"

namespace qv::screens {

// Where the page is: a change applies only while the page is still there.
struct BrowserPlace {
  std::optional<std::string> rootId;  // absent at the roots level
  std::string relativePath;
  bool operator==(const BrowserPlace&) const = default;
};

// An entry with the shared folder it lies in.
using RootedEntry = std::pair<FileRootDto, FileEntryDto>;

// What the actions use of the page, on the GUI thread only.
class BrowserActionsPort {
 public:
  // The page is in the UI tree: nothing is applied to it once it left.
  virtual bool mounted() const = 0;
  virtual BrowserPlace place() const = 0;
  virtual bool canWrite() const = 0;
  virtual bool deletesUseTrash() const = 0;
  virtual bool isLocal() const = 0;
  virtual bool openWithSingleClick() const = 0;
  // A tap's part in the page itself: a toggle in selection mode, or a folder opened. False
  // for a file, which the actions open.
  virtual bool openInPage(const std::string& key) = 0;
  virtual std::optional<FileRootDto> locateEntryRoot(const std::string& rootId) const = 0;
  // The current location's entry of that key and its root; none when either is gone.
  virtual std::optional<RootedEntry> entryWithRoot(const std::string& key) = 0;
  // The files among `keys` that the current location shows, in display order.
  virtual std::vector<RootedEntry> filesOf(const QStringList& keys) = 0;
  virtual std::vector<RootedEntry> selectedItems() = 0;
  // The selection in the order it was made.
  virtual QStringList selectedKeyList() const = 0;
  virtual void leaveSelectionMode() = 0;
  // After a change at `where`; nothing when the page has moved on. Each reloads the place.
  virtual void dropEntries(const BrowserPlace& where,
                           const std::unordered_set<std::string>& keys) = 0;
  virtual void replaceEntry(const BrowserPlace& where, const std::string& oldKey,
                            const FileEntryDto& entry) = 0;
  virtual void appendEntry(const BrowserPlace& where, const FileEntryDto& entry) = 0;
  // Opens the uploads panel for the files, into the current folder.
  virtual void uploadHere(std::vector<UploadSourcePtr> sources) = 0;
  virtual void showErrorSnack(const QString& text) = 0;
  virtual void showInfoSnack(const QString& text) = 0;
  // Called on the app loop: the page's download manager (none before it is made, or without).
  virtual std::function<std::shared_ptr<DownloadCache>()> downloadsOnLoop() const = 0;

  // Ends with the page: the actions hold it to know that the page is still there.
  std::weak_ptr<BrowserActionsPort* const> handle() const { return handle_; }

 protected:
  BrowserActionsPort() = default;
  BrowserActionsPort(const BrowserActionsPort&) = delete;
  BrowserActionsPort& operator=(const BrowserActionsPort&) = delete;
  ~BrowserActionsPort() = default;

 private:
  std::shared_ptr<BrowserActionsPort* const> handle_ =
      std::make_shared<BrowserActionsPort* const>(this);
};

class BrowserActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made with the page's session")
  // An action is running (tests wait for it).
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
 public:
  // Once `page` is gone the actions do nothing more.
  BrowserActions(BrowserActionsPort& page, const BrowserServices& services,
                 QObject* parent = nullptr);
  ~BrowserActions() override;

  // Keys are download keys; an unknown key does nothing.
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
  // `action` is an `EntryMenu` value (entry_rules).
  Q_INVOKABLE void runEntryMenuAction(const QString& key, int action);

  bool busy() const { return running_ > 0; }

 Q_SIGNALS:
  void busyChanged();

 private:
  struct Act;
  using EntryStep = boost::asio::awaitable<void> (*)(Act, FileRootDto, FileEntryDto);
  using FilesStep = boost::asio::awaitable<void> (*)(Act, std::vector<RootedEntry>);

  // Runs an action on the app loop; `make` is called there.
  void run(const char* purpose, std::function<boost::asio::awaitable<void>()> make);
  // Runs `step` with the entry of that key and its root; nothing when either is gone.
  void runOnEntry(const QString& key, const char* purpose, EntryStep step);
  // Runs `step` with the files among those keys, each with its root; nothing without one.
  void runOnFiles(const QStringList& keys, const char* purpose, FilesStep step);
  // The page while it exists.
  BrowserActionsPort* livePage() const {
    auto held = page_.lock();
    return held ? *held : nullptr;
  }
  // The page when changes are allowed: a folder of a shared root it may write into.
  BrowserActionsPort* changeablePage() const {
    BrowserActionsPort* page = livePage();
    return page && page->place().rootId && page->canWrite() ? page : nullptr;
  }
  Act act(BrowserActionsPort& page);

  std::weak_ptr<BrowserActionsPort* const> page_;
  shell::QtBridge* bridge_;
  std::shared_ptr<FileSource> source_;
  std::shared_ptr<UiPort> ui_;
  LocalPathAction openPath_;
  LocalPathAction revealPath_;
  std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)> retryDelay_;
  int running_ = 0;
  // Counts the taps that download a file before opening it; only the newest one opens.
  std::uint64_t fileRequestSerial_ = 0;
};

}  // namespace qv::screens
