#pragma once
// A device opened from the devices list, handed to the page that browses it: its name, the
// names of its shared folders and the file source itself, which goes back to the core when
// the page lets go of it. `browser` is the page's state over that source, made with the
// services the devices core hands it (null without a running program core, as in the devices
// list's own tests).

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "screens/browser/browser_page_session.hpp"
#include "screens/devices/devices_core.hpp"

namespace qv::screens {

class OpenedDeviceHandle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the devices list when a device opens")
  Q_PROPERTY(QString key READ key CONSTANT)
  Q_PROPERTY(QString displayName READ displayName CONSTANT)
  Q_PROPERTY(QStringList rootNames READ rootNames CONSTANT)
  Q_PROPERTY(qv::screens::BrowserPageSession* browser READ browser CONSTANT)
 public:
  // With a root id the browser opens at that root's folder `initialPath`.
  OpenedDeviceHandle(QString key, OpenedDevice device, QPointer<DevicesCore> core,
                     QObject* parent = nullptr, std::optional<std::string> initialRootId = {},
                     std::string initialPath = {})
      : QObject(parent), key_(std::move(key)), device_(std::move(device)), core_(core) {
    auto services = core ? core->browserServices(device_.opened) : std::nullopt;
    if (services && services->bridge) {
      services->initialRootId = std::move(initialRootId);
      services->initialPath = std::move(initialPath);
      browser_ = new BrowserPageSession(std::move(*services), this);
    }
  }
  ~OpenedDeviceHandle() override {
    // The page's state goes first: it holds the source too.
    delete browser_.data();
    if (core_) core_->release(std::move(device_.opened));
  }

  QString key() const { return key_; }
  QString displayName() const { return device_.displayName; }
  QStringList rootNames() const { return device_.rootNames; }
  const OpenedFileSource& opened() const { return device_.opened; }
  BrowserPageSession* browser() const { return browser_; }

 private:
  QString key_;
  OpenedDevice device_;
  QPointer<DevicesCore> core_;
  QPointer<BrowserPageSession> browser_;
};

}  // namespace qv::screens
