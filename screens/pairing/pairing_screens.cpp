/*
 * Connects the paired devices page to the provider container across two threads. Row actions and
 * the rename start in the controller's services and run as coroutines on the app loop; an
 * exception from one goes back to the GUI thread as a snack bar text. In the other direction, the
 * notifiers are looked up on the app loop and then mirrored into the controller on the GUI thread.
 * The context and the controller are held by guarded pointers, since posted work can run after
 * either is gone.
 */
#include "screens/pairing/pairing_screens.hpp"

#include <QPointer>
#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <functional>
#include <memory>

#include "host/file_api_frame.hpp"
#include "host/trusted_devices.hpp"
#include "records/settings_notifier.hpp"
#include "screens/common/error_text.hpp"
#include "screens/pairing/paired_devices_controller.hpp"
#include "shell/app_context.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/server_identity.hpp"

namespace qv::screens {
namespace {

using Task = std::function<asio::awaitable<void>()>;

// Runs `task` on the app loop; whatever it raises reaches the user as an error snack bar.
void runReporting(shell::QtBridge& bridge, QPointer<shell::AppContext> context, Task task) {
  // The bridge is captured by reference, so it must outlive every task posted here. The context
  // may go earlier: its pointer is tested on the GUI thread just before use.
  bridge.postToLoop([&bridge, context, task = std::move(task)] {
    // The coroutine lives in the closure it was made from: kept until it ends.
    auto kept = std::make_shared<Task>(task);
    asio::co_spawn(bridge.appLoop(), (*kept)(), [&bridge, context, kept](std::exception_ptr error) {
      // A null exception pointer means the coroutine ended normally, so success shows nothing.
      if (!error) return;
      const QString text = QString::fromStdString(userErrorText(error));
      bridge.postToGui([context, text] {
        if (context) context->snacks()->showError(text);
      });
    });
  });
}

}  // namespace

void attachPairingScreens(std::shared_ptr<ProviderContainer> container, shell::QtBridge& bridge,
                          shell::AppContext& context) {
  QPointer<shell::AppContext> guarded(&context);
  PairedDevicesServices services;
  services.upsert = [&bridge, guarded, container](FavoriteDevice device) {
    runReporting(bridge, guarded, [container, device]() -> asio::awaitable<void> {
      co_await container->read(trustedDevicesProvider).dispatch(UpsertTrustedDeviceAction{device});
    });
  };
  services.remove = [&bridge, guarded, container](std::string fingerprint) {
    runReporting(bridge, guarded, [container, fingerprint]() -> asio::awaitable<void> {
      co_await container->read(trustedDevicesProvider)
          .dispatch(RemoveTrustedDeviceAction{fingerprint});
    });
  };
  services.reorder = [&bridge, guarded, container](int from, int to) {
    runReporting(bridge, guarded, [container, from, to]() -> asio::awaitable<void> {
      co_await container->read(trustedDevicesProvider)
          .dispatch(ReorderTrustedDevicesAction{from, to});
    });
  };
  services.rename = [&bridge, guarded, container](std::string name) {
    runReporting(bridge, guarded, [&bridge, container, name]() -> asio::awaitable<void> {
      // Steps and settings are fetched inside the coroutine, on the app loop, so the rename works
      // from the settings as they are when it runs, not when the user confirmed the name.
      auto steps = shell::registryServerIdentitySteps(*container, bridge.appLoop());
      const SettingsState settings = container->read(settingsProvider).state();
      co_await shell::renameThisDevice(std::move(steps), settings, name);
    });
  };

  // The context is the parent and deletes the controller, which is why later callbacks hold it
  // through a QPointer.
  auto* controller = new PairedDevicesController(std::move(services), &context);
  controller->setCanHost(FileApiHandlers::isFileHostingSupported());
  PairedDevicesController::install(controller);
  QPointer<PairedDevicesController> page(controller);
  // The notifiers are read on the app loop; the mirrors hand each snapshot over on the GUI
  // thread.
  bridge.postToLoop([&bridge, container, page] {
    auto& trusted = container->read(trustedDevicesProvider);
    auto& settings = container->read(settingsProvider);
    bridge.postToGui([&bridge, &trusted, &settings, page] {
      bridge.mirror<std::vector<FavoriteDevice>>(
          trusted, [page](const std::vector<FavoriteDevice>& devices) {
            // A snapshot can arrive after the controller is destroyed; it is then dropped.
            if (page) page->setDevices(devices);
            return QVariant();
          });
      bridge.mirror<SettingsState>(settings, [page](const SettingsState& state) {
        if (page) page->setDeviceName(QString::fromStdString(state.deviceName));
        return QVariant();
      });
    });
  });
}

}  // namespace qv::screens
