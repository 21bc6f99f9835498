#pragma once
// What the device screens use of the core, seen from the GUI thread: snapshots of the
// trusted devices, the nearby devices, the settings and this device, and the calls that
// scan, pair, probe, open a device and save the hidden device types. Every answer arrives on
// the GUI thread. The program's implementation goes through the bridge to the registry on
// the app loop; tests hand a scripted one to the screens.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/error_texts.hpp"
#include "client/file_source.hpp"
#include "records/device.hpp"
#include "records/favorite_device.hpp"
#include "records/settings_state.hpp"
#include "screens/browser/browser_services.hpp"
#include "screens/common/hand_core.hpp"

namespace qv {
class ProviderContainer;
namespace shell {
class QtBridge;
}
}  // namespace qv

namespace qv::screens {

struct DevicesSnapshot {
  std::vector<FavoriteDevice> trusted;
  NearbyDevicesState nearby;
  std::int64_t hideDeviceTypes = 0;
  bool hideUnpaired = false;
  std::int64_t port = kDefaultPort;
  // This computer as others see it.
  DeviceType thisDeviceType = DeviceType::windows;
  std::string thisAlias;
  std::string thisModel;
};

// A device opened for browsing: the source, read on the app loop, with what the page shows.
struct OpenedDevice {
  OpenedFileSource opened;
  QString displayName;
  QStringList rootNames;
};

// How opening a device ended: opened, nothing to open (the core already told the user), or
// failed with the error's code and text.
struct OpenOutcome {
  std::optional<OpenedDevice> device;
  std::optional<UserError> error;
};

class DevicesCore : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("handed to the screens by whoever opens them")
 public:
  explicit DevicesCore(QObject* parent = nullptr) : QObject(parent) {}

  const DevicesSnapshot& snapshot() const { return snapshot_; }

  // `done` runs when the scan has ended (at once when none could start).
  virtual void smartScan(bool light, bool force, std::function<void()> done) = 0;
  // Pairs with the device; the pairing client reports every outcome itself.
  virtual void pair(Device device, bool confirm, std::function<void()> done) = 0;
  virtual void openPeer(Device device, std::function<void(OpenOutcome)> done) = 0;
  virtual void openThisDevice(std::function<void(OpenOutcome)> done) = 0;
  // The discovery probe with announce; none on any failure.
  virtual void probe(std::string host, std::int64_t port,
                     std::function<void(std::optional<Device>)> done) = 0;
  virtual void setHiddenDeviceTypes(std::vector<DeviceType> types) = 0;
  // Lets go of an opened source where it lives.
  virtual void release(OpenedFileSource opened) { (void)opened; }
  // What the browser page over an opened source is handed; none without a running program
  // core (the page is then not made).
  virtual std::optional<BrowserServices> browserServices(const OpenedFileSource& opened) {
    (void)opened;
    return std::nullopt;
  }

 Q_SIGNALS:
  void changed();

 protected:
  void publish(DevicesSnapshot snapshot);
  DevicesSnapshot& editSnapshot() { return snapshot_; }

 private:
  DevicesSnapshot snapshot_;
};

// The program's core: mirrors of the registry's notifiers and calls run on the app loop.
class RegistryDevicesCore : public DevicesCore {
  Q_OBJECT
 public:
  RegistryDevicesCore(shell::QtBridge& bridge, std::weak_ptr<ProviderContainer> container,
                      QObject* parent = nullptr);

  void smartScan(bool light, bool force, std::function<void()> done) override;
  void pair(Device device, bool confirm, std::function<void()> done) override;
  void openPeer(Device device, std::function<void(OpenOutcome)> done) override;
  void openThisDevice(std::function<void(OpenOutcome)> done) override;
  void probe(std::string host, std::int64_t port,
             std::function<void(std::optional<Device>)> done) override;
  void setHiddenDeviceTypes(std::vector<DeviceType> types) override;
  void release(OpenedFileSource opened) override;
  std::optional<BrowserServices> browserServices(const OpenedFileSource& opened) override;
  // Follows the states of this registry (start-up makes it after the screens).
  void follow(std::weak_ptr<ProviderContainer> container);

 private:
  void attach();
  template <class R>
  void onLoop(std::function<boost::asio::awaitable<R>(ProviderContainer&)> body,
              std::function<void(std::exception_ptr, R)> done);

  shell::QtBridge& bridge_;
  std::weak_ptr<ProviderContainer> container_;
};

}  // namespace qv::screens
