#pragma once
// The settings the browser reads when it acts (layout, one-click open, close confirmation,
// history), mirrored from the settings notifier, and their setters. A setter writes through
// the notifier in the order the calls came; the value shown changes when the new settings
// state arrives. The program's follows the registry it is handed; one made in QML holds the
// defaults and stores nothing.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace qv {
class ProviderContainer;
namespace shell {
class QtBridge;
}  // namespace shell
}  // namespace qv

namespace qv::screens {

class BrowserSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool gridView READ gridView NOTIFY changed)
  Q_PROPERTY(bool openFilesWithSingleClick READ openFilesWithSingleClick NOTIFY changed)
  Q_PROPERTY(bool confirmFileBrowserClose READ confirmFileBrowserClose NOTIFY changed)
  Q_PROPERTY(bool saveHistory READ saveHistory NOTIFY changed)
 public:
  enum class Field { gridView, openFilesWithSingleClick, confirmFileBrowserClose, saveHistory };
  using Writer = std::function<void(Field field, bool value)>;

  explicit BrowserSettings(QObject* parent = nullptr);
  BrowserSettings(Writer writer, QObject* parent);
  // The program's: follows the settings of `registry` (none yet before start-up made it) and
  // writes through them.
  BrowserSettings(shell::QtBridge& bridge, std::weak_ptr<ProviderContainer> registry,
                  QObject* parent);
  // Follows the settings of another registry from now on.
  void follow(std::weak_ptr<ProviderContainer> registry);

  bool gridView() const { return gridView_; }
  bool openFilesWithSingleClick() const { return openFilesWithSingleClick_; }
  bool confirmFileBrowserClose() const { return confirmFileBrowserClose_; }
  bool saveHistory() const { return saveHistory_; }

  Q_INVOKABLE void setGridView(bool on) { write(Field::gridView, on); }
  Q_INVOKABLE void setOpenFilesWithSingleClick(bool on) {
    write(Field::openFilesWithSingleClick, on);
  }
  Q_INVOKABLE void setConfirmFileBrowserClose(bool on) {
    write(Field::confirmFileBrowserClose, on);
  }
  Q_INVOKABLE void setSaveHistory(bool on) { write(Field::saveHistory, on); }

  // A new settings state.
  void apply(bool gridView, bool openFilesWithSingleClick, bool confirmFileBrowserClose,
             bool saveHistory);

 Q_SIGNALS:
  void changed();

 private:
  void write(Field field, bool value) {
    if (writer_) writer_(field, value);
  }
  Writer writer_;
  shell::QtBridge* bridge_ = nullptr;
  std::weak_ptr<ProviderContainer> registry_;
  QPointer<QObject> mirror_;  // the mirror of the registry followed now
  bool gridView_ = false;
  bool openFilesWithSingleClick_ = true;
  bool confirmFileBrowserClose_ = true;
  bool saveHistory_ = true;
};

}  // namespace qv::screens
