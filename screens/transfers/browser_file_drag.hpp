#pragma once
// Dragging files out of the browser page onto the desktop, a file manager or another program.
// X11 has no virtual files and Qt reads a drag's data at the drop, so a drag carries only real
// files: a peer's file is downloaded first (the page's own download, shown on its tile) and the
// drag starts once every copy is complete and the button is still held; a file of this device
// is offered at its place in the shared folder while its shared root's access is held. The
// drag offers copy only and carries our marker, so that our own drop regions refuse it.

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/local_file_source.hpp"
#include "screens/browser/browser_clock.hpp"
#include "screens/browser/browser_controller.hpp"

namespace qv::screens {

// The platform's drag: QDrag in the program, a script in tests. GUI thread only.
class DragPlatform {
 public:
  virtual ~DragPlatform() = default;
  // The pointer's left button is held now.
  virtual bool buttonHeld() const = 0;
  // Runs the drag to its end (a nested event loop on X11) and answers what the target did.
  virtual Qt::DropAction run(std::unique_ptr<QMimeData> data, const QImage& picture,
                             Qt::DropActions offered) = 0;
};

std::shared_ptr<DragPlatform> qtDragPlatform();

// The local files of one drag, in item order; none where a file could not be had.
using DragPaths = std::vector<std::optional<std::string>>;

// Makes a drag's files ready on the app loop and answers on the GUI thread.
class DragFileProvider {
 public:
  virtual ~DragFileProvider() = default;
  // `ready` runs once on the GUI thread. The answer is the release of whatever keeps the files
  // (empty when nothing does); it may be called at any time, also before `ready`, and the
  // caller calls it at most once.
  virtual std::function<void()> prepare(std::vector<LocalFileItem> items,
                                        std::function<void(DragPaths)> ready) = 0;
};

// A peer's files: the completed copies of the page's downloads, downloaded side by side.
class PeerDragFiles : public DragFileProvider {
 public:
  PeerDragFiles(shell::QtBridge* bridge, std::function<std::shared_ptr<DownloadCache>()> downloads)
      : bridge_(bridge), downloads_(std::move(downloads)) {}
  std::function<void()> prepare(std::vector<LocalFileItem> items,
                                std::function<void(DragPaths)> ready) override;

 private:
  shell::QtBridge* bridge_;
  std::function<std::shared_ptr<DownloadCache>()> downloads_;
};

// This device's files: each one's shared root stays open (`runLocalFileOperation`) from the
// moment its path is known until the release.
class LocalDragFiles : public DragFileProvider {
 public:
  LocalDragFiles(shell::QtBridge* bridge, std::shared_ptr<LocalFileSource> source)
      : bridge_(bridge), source_(std::move(source)) {}
  std::function<void()> prepare(std::vector<LocalFileItem> items,
                                std::function<void(DragPaths)> ready) override;

 private:
  shell::QtBridge* bridge_;
  std::shared_ptr<LocalFileSource> source_;
};

class BrowserFileDrag : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The tile's BrowserPageSession.
  Q_PROPERTY(QObject* session READ session WRITE setSession NOTIFY changed)
  Q_PROPERTY(QString entryKey READ entryKey WRITE setEntryKey NOTIFY changed)
  // A drag of this tile runs (the tile is shown at half opacity).
  Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)
 public:
  using ProviderFactory = std::function<std::shared_ptr<DragFileProvider>(BrowserController&)>;

  explicit BrowserFileDrag(QObject* parent = nullptr);
  // A drag still being prepared gives its files back; one that runs goes on to its end.
  ~BrowserFileDrag() override;

  QObject* session() const { return session_; }
  void setSession(QObject* session);
  QString entryKey() const { return entryKey_; }
  void setEntryKey(const QString& key);
  bool dragging() const { return dragging_; }
  // Preparing: waiting for the files or for the drag to start.
  bool preparing() const { return run_ != nullptr; }

  // The pointer moved far enough with its button held: prepares the files of the drag (the
  // tile's own first, then the other selected files) and starts it when they are ready.
  Q_INVOKABLE void begin();
  // The button went up or the gesture was taken away: a drag not started yet does not start.
  Q_INVOKABLE void end();
  // The picture the pointer carries.
  Q_INVOKABLE void setPicture(const QImage& picture) { picture_ = picture; }
  // The tile's button under the drag's handler still counts itself pressed once the gesture
  // is over (it saw the gesture's moves, and a platform drag eats the release): its press ends
  // here, without a click.
  Q_INVOKABLE void endPress(QQuickItem* button);

  // Seams for tests; the program uses the session's controller, QDrag, Qt timers and the
  // page's source.
  void setController(BrowserController* controller);
  void setPlatform(std::shared_ptr<DragPlatform> platform) { platform_ = std::move(platform); }
  void setClock(std::shared_ptr<BrowserClock> clock) { clock_ = std::move(clock); }
  void setAccessBound(std::chrono::milliseconds bound) { bound_ = bound; }
  void setProviderFactory(ProviderFactory make) { makeProvider_ = std::move(make); }

 Q_SIGNALS:
  void changed();
  void draggingChanged();

 private:
  struct Run;
  BrowserController* controller() const;
  const std::shared_ptr<DragPlatform>& platform();
  const std::shared_ptr<BrowserClock>& clock();
  void cancelRun();
  void filesReady(const std::shared_ptr<Run>& run, DragPaths paths);
  static void execute(std::shared_ptr<Run> run, QPointer<BrowserFileDrag> self);
  void setDragging(bool on);

  QPointer<QObject> session_;
  QPointer<BrowserController> controller_;
  QString entryKey_;
  bool dragging_ = false;
  bool held_ = false;
  std::shared_ptr<Run> run_;      // being prepared
  std::shared_ptr<Run> running_;  // handed to the platform
  QImage picture_;
  std::shared_ptr<DragPlatform> platform_;
  std::shared_ptr<BrowserClock> clock_;
  std::chrono::milliseconds bound_;
  ProviderFactory makeProvider_;
};

}  // namespace qv::screens
