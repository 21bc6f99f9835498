/*
 * Makes the objects behind the home page's screens and joins them to the registry across two
 * threads. A user action starts on the GUI thread, is wrapped as a Task and runs as a coroutine on
 * the app loop, and an error travels back to the GUI thread as text. State flows the other way:
 * the notifiers are looked up on the loop and their snapshots are delivered to the controller on
 * the GUI thread. The registry is held weakly between steps and looked up again for each action,
 * since it may be absent or replaced.
 */
#include "runner/linux/composition/screen_cores.hpp"

#include <QPointer>
#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

#include "client/error_texts.hpp"
#include "host/trusted_devices.hpp"
#include "records/settings_notifier.hpp"
#include "screens/devices/devices_core.hpp"
#include "screens/pairing/paired_devices_controller.hpp"
#include "screens/recent/recent_core.hpp"
#include "screens/settings/settings_registry_core.hpp"
#include "shell/app_context.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/server_identity.hpp"
#include "shell/shell_state.hpp"

namespace qv::screens {
namespace {

using Task = std::function<asio::awaitable<void>(ProviderContainer&)>;

// Runs `task` on the app loop over the registry; whatever it raises reaches the user as an
// error snack bar.
void runReporting(shell::QtBridge& bridge, QPointer<shell::AppContext> context,
                  std::weak_ptr<ProviderContainer> registry, Task task) {
  // The bridge is captured by reference and must outlive the posted work. The context and the
  // registry may go first, so they are held in forms that can be tested.
  bridge.postToLoop([&bridge, context, registry, task = std::move(task)] {
    auto report = [&bridge, context](std::exception_ptr error) {
      // The completion handler also runs after success, with a null exception, and then there is
      // nothing to show.
      if (!error) return;
      const QString text = QString::fromStdString(errorText(error));
      bridge.postToGui([context, text] {
        // Tested here and not before posting, because the context belongs to the GUI thread and
        // may be destroyed while the closure waits in the queue.
        if (context) context->snacks()->showError(text);
      });
    };
    auto container = registry.lock();
    if (!container) {
      report(std::make_exception_ptr(std::runtime_error("The core is not running")));
      return;
    }
    // The coroutine lives in the closure it was made from: kept until it ends.
    auto kept = std::make_shared<std::function<asio::awaitable<void>()>>(
        [task, container]() -> asio::awaitable<void> { co_await task(*container); });
    // The handler's copy of `kept` is what holds the closure. Without it the closure would die
    // when this block returns, and a suspended coroutine would go on to read a destroyed task and
    // container.
    asio::co_spawn(bridge.appLoop(), (*kept)(),
                   [report, kept](std::exception_ptr error) { report(error); });
  });
}

// The controller's mirrors of the registry's trusted list and device name.
void mirrorInto(shell::QtBridge& bridge, std::weak_ptr<ProviderContainer> registry,
                QPointer<PairedDevicesController> page) {
  // The notifiers are read on the app loop; the mirrors hand each snapshot over on the GUI
  // thread.
  bridge.postToLoop([&bridge, registry, page] {
    auto container = registry.lock();
    // Before start-up has set a registry there is nothing to mirror; the coreChanged connection
    // calls again later.
    if (!container) return;
    auto& trusted = container->read(trustedDevicesProvider);
    auto& settings = container->read(settingsProvider);
    bridge.postToGui([&bridge, &trusted, &settings, page] {
      bridge.mirror<std::vector<FavoriteDevice>>(
          trusted, [page](const std::vector<FavoriteDevice>& devices) {
            // Tested at each delivery, since a snapshot may arrive after the controller has been
            // destroyed.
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

}  // namespace

PairedDevicesController* makePairedDevicesController(shell::QtBridge& bridge,
                                                     shell::AppContext& context) {
  QPointer<shell::AppContext> guarded(&context);
  // Each action reaches the registry as it is when the action runs.
  auto run = [&bridge, guarded](Task task) {
    // core() is called at the moment of the action, so after a change of registry the action
    // reaches the new one. Once the context is gone the action is dropped without a message.
    if (guarded) runReporting(bridge, guarded, guarded->core(), std::move(task));
  };
  PairedDevicesServices services;
  services.upsert = [run](FavoriteDevice device) {
    // This lambda is itself a coroutine and reads `device` from its closure, not from its own
    // frame. It depends on runReporting keeping the task until the coroutine ends, as do the
    // actions below.
    run([device](ProviderContainer& c) -> asio::awaitable<void> {
      co_await c.read(trustedDevicesProvider).dispatch(UpsertTrustedDeviceAction{device});
    });
  };
  services.remove = [run](std::string fingerprint) {
    run([fingerprint](ProviderContainer& c) -> asio::awaitable<void> {
      co_await c.read(trustedDevicesProvider).dispatch(RemoveTrustedDeviceAction{fingerprint});
    });
  };
  services.reorder = [run](int from, int to) {
    run([from, to](ProviderContainer& c) -> asio::awaitable<void> {
      co_await c.read(trustedDevicesProvider).dispatch(ReorderTrustedDevicesAction{from, to});
    });
  };
  services.rename = [run, &bridge](std::string name) {
    run([&bridge, name](ProviderContainer& c) -> asio::awaitable<void> {
      auto steps = shell::registryServerIdentitySteps(c, bridge.appLoop());
      // A copy, because the rename suspends and the notifier's state may change in the meantime.
      const SettingsState settings = c.read(settingsProvider).state();
      co_await shell::renameThisDevice(std::move(steps), settings, name);
    });
  };

  // The context is the Qt parent and deletes the controller.
  auto* controller = new PairedDevicesController(std::move(services), &context);
  QPointer<PairedDevicesController> page(controller);
  // Covers a registry that is already set; the connection below covers one that arrives or changes
  // later. The controller is that connection's receiver, so Qt drops it when the controller is
  // destroyed.
  mirrorInto(bridge, context.core(), page);
  QObject::connect(&context, &shell::AppContext::coreChanged, controller,
                   [&bridge, &context, page] { mirrorInto(bridge, context.core(), page); });
  return controller;
}

SettingsCore* makeSettingsCore(shell::QtBridge& bridge, shell::AppContext& context) {
  auto* core = shell::followingCore<RegistrySettingsCore>(bridge, context);
  // The signal reports changes alone, so the present value is handed over once before connecting.
  core->setServerRunning(context.serverRunning());
  QObject::connect(&context, &shell::AppContext::serverRunningChanged, core,
                   [core, &context] { core->setServerRunning(context.serverRunning()); });
  QObject::connect(core, &RegistrySettingsCore::quitRequested, &context,
                   &shell::AppContext::quitRequested);
  return core;
}

// The keys must match the window's property names exactly. The paired devices controller is new on
// every call, while the welcome gate is the context's existing object.
QVariantMap homeScreenCores(shell::QtBridge& bridge, shell::AppContext& context) {
  auto* devices = shell::followingCore<RegistryDevicesCore>(bridge, context);
  auto* recent = shell::followingCore<RegistryRecentCore>(bridge, context);
  auto* paired = makePairedDevicesController(bridge, context);
  auto* settings = makeSettingsCore(bridge, context);
  // As plain objects: QML checks each against its property's type.
  return {
      {QStringLiteral("devicesCore"), QVariant::fromValue<QObject*>(devices)},
      {QStringLiteral("recentCore"), QVariant::fromValue<QObject*>(recent)},
      {QStringLiteral("pairedDevices"), QVariant::fromValue<QObject*>(paired)},
      {QStringLiteral("settingsCore"), QVariant::fromValue<QObject*>(settings)},
      {QStringLiteral("welcomeGate"), QVariant::fromValue<QObject*>(context.state()->welcome())}};
}

}  // namespace qv::screens
