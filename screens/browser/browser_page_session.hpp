#pragma once
// One open browser page: its controller and its entry actions built with the services that
// whoever opens the page hands it (the bridge, the opened source, the dialogs, a download
// manager of its own made on the app loop), the mirror of its downloads for the tiles, and
// the adapter that lets the controller scroll the page's list or grid. Made when a device
// opens; lives until its page closes.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <memory>
#include <optional>
#include <string>

#include "client/file_source.hpp"
#include "screens/browser/browser_actions.hpp"
#include "screens/browser/browser_controller.hpp"
#include "screens/browser/browser_services.hpp"
#include "screens/browser/download_state_model.hpp"

namespace qv::screens {

class ViewViewport;

class BrowserPageSession : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made when a device opens")
  Q_PROPERTY(qv::screens::BrowserController* controller READ controller CONSTANT)
  Q_PROPERTY(qv::screens::BrowserActions* actions READ actions CONSTANT)
  Q_PROPERTY(qv::screens::DownloadStateModel* downloads READ downloads CONSTANT)
  // The ListView or GridView that shows the entries now.
  Q_PROPERTY(QQuickItem* entryView READ entryView WRITE setEntryView NOTIFY entryViewChanged)
  // How many entries the current location holds (the truncated notice counts them).
  Q_PROPERTY(int listedCount READ listedCount NOTIFY stateChanged)
  Q_PROPERTY(int visibleCount READ visibleCount NOTIFY stateChanged)
  // A selected visible entry is a file.
  Q_PROPERTY(bool selectionHasFile READ selectionHasFile NOTIFY stateChanged)
  // The translated text of the failed load.
  Q_PROPERTY(QString loadErrorText READ loadErrorText NOTIFY stateChanged)
 public:
  // `services.makeDownloads` is wrapped so that the session sees the manager it makes.
  BrowserPageSession(BrowserServices services, QObject* parent = nullptr);
  ~BrowserPageSession() override;

  BrowserController* controller() const { return controller_; }
  BrowserActions* actions() const { return actions_; }
  // What the page's uploads panel is given: the bridge and the dialogs.
  shell::QtBridge* bridge() const { return bridge_; }
  const std::shared_ptr<UiPort>& ui() const { return ui_; }
  // Called on the app loop; none in some tests.
  const std::function<std::shared_ptr<KeepAwake>()>& keepAwake() const { return keepAwake_; }
  DownloadStateModel* downloads() { return &downloads_; }
  QQuickItem* entryView() const;
  void setEntryView(QQuickItem* view);

  int listedCount() const { return listedCount_; }
  int visibleCount() const { return visibleCount_; }
  bool selectionHasFile() const { return selectionHasFile_; }
  QString loadErrorText() const { return loadErrorText_; }

  // Who opens the uploads panel for this page's uploads (the page's own uploads wiring); until
  // one is set, a request releases its files and closes at once with nothing uploaded.
  void setUploadPanelLauncher(UploadPanelLauncher launcher) { *uploadPanel_ = std::move(launcher); }

  // A tap on the tile of a visible row: the entry's open action (a toggle in selection mode).
  Q_INVOKABLE void tapEntry(int row);

  // The page left the screen: nothing is applied any more and the downloads are disposed.
  Q_INVOKABLE void pageRemoved();

 Q_SIGNALS:
  void entryViewChanged();
  void stateChanged();

 private:
  struct LoopSide;
  void refreshDownloads();
  void readState();

  std::shared_ptr<LoopSide> loopSide_;
  shell::QtBridge* bridge_;
  std::shared_ptr<UiPort> ui_;
  std::function<std::shared_ptr<KeepAwake>()> keepAwake_;
  std::shared_ptr<UploadPanelLauncher> uploadPanel_ = std::make_shared<UploadPanelLauncher>();
  DownloadStateModel downloads_;
  std::unique_ptr<ViewViewport> viewport_;
  BrowserController* controller_ = nullptr;
  BrowserActions* actions_ = nullptr;
  Entries shownEntries_;
  bool refreshing_ = false;
  bool refreshAgain_ = false;
  int listedCount_ = 0;
  int visibleCount_ = 0;
  bool selectionHasFile_ = false;
  QString loadErrorText_;
};

}  // namespace qv::screens
