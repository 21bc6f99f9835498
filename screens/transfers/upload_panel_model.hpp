#pragma once
// The uploads panel's view model. The queue lives on the app loop; the panel reads it through
// snapshots taken there on a change and drawn at most every 250 ms, and sends every action
// back to the loop. Destroying the model ends the panel: its sources are released there.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "client/upload_queue.hpp"
#include "screens/browser/browser_clock.hpp"
#include "screens/browser/browser_controller.hpp"
#include "screens/transfers/transfer_progress_view.hpp"
#include "screens/transfers/upload_drop_region.hpp"
#include "screens/transfers/upload_items_model.hpp"
#include "screens/transfers/upload_panel_rules.hpp"

namespace qv::shell {
class QtBridge;
}

namespace qv::screens {

inline constexpr std::chrono::milliseconds kUploadPanelRedrawInterval{250};

struct UploadPanelServices {
  shell::QtBridge* bridge = nullptr;
  // Made by the opener; used only on the app loop from now on.
  std::shared_ptr<UploadQueue> queue;
  QString deviceName;
  int deviceType = 0;
  QString rootName;
  QString parentPath;
  bool desktop = true;
  bool gridView = false;
  // Stores the shared list-or-grid choice.
  std::function<void(bool grid)> setGridView;
  // On the GUI thread, exactly once: with the uploaded entries in item order when the panel
  // closes, or with none when it ends without closing (its page taken away).
  std::function<void(std::vector<FileEntryDto>)> closed;
  std::shared_ptr<BrowserClock> clock;  // Qt timers when absent
};

class UploadPanelModel : public QObject, public UploadDropTarget {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the page that opens the uploads panel")
  Q_PROPERTY(qv::screens::UploadItemsModel* items READ items CONSTANT)
  Q_PROPERTY(qv::screens::TransferProgressView* progress READ progress CONSTANT)
  Q_PROPERTY(QString deviceName READ deviceName CONSTANT)
  Q_PROPERTY(int deviceType READ deviceType CONSTANT)
  // The root's name, then each folder of the destination.
  Q_PROPERTY(QStringList destination READ destination CONSTANT)
  // "cancel", "done" or "close".
  Q_PROPERTY(QString bottomAction READ bottomAction NOTIFY changed)
  Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
  Q_PROPERTY(bool dropEnabled READ dropEnabled NOTIFY changed)
  Q_PROPERTY(bool retryAllVisible READ retryAllVisible NOTIFY changed)
  Q_PROPERTY(bool progressCardVisible READ progressCardVisible NOTIFY changed)
  Q_PROPERTY(bool gridView READ gridView NOTIFY changed)
 public:
  explicit UploadPanelModel(UploadPanelServices services, QObject* parent = nullptr);
  ~UploadPanelModel() override;

  UploadItemsModel* items() { return &items_; }
  TransferProgressView* progress() { return &progress_; }
  QString deviceName() const { return services_.deviceName; }
  int deviceType() const { return services_.deviceType; }
  QStringList destination() const;
  QString bottomAction() const;
  bool addEnabled() const { return controls_.addEnabled; }
  bool dropEnabled() const { return controls_.dropEnabled; }
  bool retryAllVisible() const { return controls_.retryAll; }
  bool progressCardVisible() const { return controls_.progressCard; }
  bool gridView() const { return gridView_; }
  const UploadPanelControls& controls() const { return controls_; }
  const UploadPanelSnapshot& snapshot() const { return snapshot_; }
  int snapshotsApplied() const { return applied_; }

  // After the page's first frame.
  Q_INVOKABLE void start();
  Q_INVOKABLE void pressBottomButton();
  // The progress card's tap: asks whether to cancel.
  Q_INVOKABLE void confirmCancel();
  // The back gesture or button: asks first while anything is active.
  Q_INVOKABLE void close();
  Q_INVOKABLE void addFiles();
  Q_INVOKABLE void retry(const QString& key);
  Q_INVOKABLE void retryAll();
  Q_INVOKABLE void rename(const QString& key);
  Q_INVOKABLE void remove(const QString& key);
  Q_INVOKABLE void toggleView();
  // The panel goes with the page that shows it: destroying the page ends the panel.
  Q_INVOKABLE void keepWith(QObject* page) { setParent(page); }
  // Files dropped on the panel: uploaded, or released when a drop is not taken now.
  void dropFiles(std::vector<UploadSourcePtr> sources) override;

 Q_SIGNALS:
  void changed();
  // The panel is done: its page pops.
  void closeRequested();

 private:
  struct LoopSide;
  void onDirty();
  void requestSnapshot();
  void apply(UploadPanelSnapshot snapshot);
  void onLoop(std::function<boost::asio::awaitable<void>(std::shared_ptr<UploadQueue>)> action);
  void withItem(
      const QString& key,
      std::function<boost::asio::awaitable<void>(std::shared_ptr<UploadQueue>, UploadItemPtr)>
          action);

  UploadPanelServices services_;
  std::shared_ptr<BrowserClock> clock_;
  std::shared_ptr<LoopSide> loopSide_;
  UploadItemsModel items_;
  TransferProgressView progress_;
  UploadPanelSnapshot snapshot_;
  UploadPanelControls controls_;
  bool gridView_ = false;
  bool requesting_ = false;
  bool cooling_ = false;
  bool dirtyAgain_ = false;
  bool closedOnce_ = false;
  int applied_ = 0;
};

}  // namespace qv::screens

namespace qv::screens {

// What the app gives every uploads panel.
struct UploadPanelContext {
  shell::QtBridge* bridge = nullptr;
  std::shared_ptr<UiPort> ui;
  std::shared_ptr<KeepAwake> keepAwake;
  bool gridView = false;
  std::function<void(bool grid)> setGridView;
};

// The panel for a browser page's request: its queue over the request's file source, the
// browser's uploaded copy awaited after each upload. Make it on the GUI thread.
std::unique_ptr<UploadPanelModel> makeUploadPanel(
    UploadPanelRequest request, const UploadPanelContext& context,
    std::function<void(std::vector<FileEntryDto>)> closed);

}  // namespace qv::screens
