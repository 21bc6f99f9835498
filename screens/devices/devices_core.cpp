/*
 * Connects the device screens on the GUI thread with services that live on the app loop. State
 * flows towards the screens: attach() fetches the notifiers on the loop, mirrors them on the GUI
 * thread, and a mirror's change rewrites its part of the snapshot and emits changed(). Calls go
 * the other way through onLoop(), which runs a coroutine on the loop and brings its result back.
 * The container is held weakly between calls, so a call made after it is gone ends with an error.
 */
#include "screens/devices/devices_core.hpp"

#include <boost/asio/co_spawn.hpp>
#include <stdexcept>

#include "client/error_texts.hpp"
#include "client/local_file_source.hpp"
#include "client/pairing_service.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/peer_probe_client.hpp"
#include "discovery/scan_coordinator.hpp"
#include "host/trusted_devices.hpp"
#include "platform/logger/logger.hpp"
#include "records/settings_notifier.hpp"
#include "shell/app_context.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/this_device.hpp"

namespace qv::screens {
namespace {

namespace asio = boost::asio;
const log::Logger kLog("DevicesPage");

template <class T>
using Snapshot = std::shared_ptr<const T>;

// Yields a null pointer when the variant holds nothing or another type, which is why the callers
// test the result before copying from it.
template <class T>
Snapshot<T> snapshotOf(const QVariant& value) {
  return value.value<Snapshot<T>>();
}

// The names are read before the source is moved into the result; after the move `opened` can no
// longer be relied on for them.
OpenedDevice describeOpened(OpenedFileSource opened) {
  OpenedDevice device;
  device.displayName = QString::fromStdString(opened.source->displayName());
  for (const auto& root : opened.roots) device.rootNames.append(QString::fromStdString(root.name));
  device.opened = std::move(opened);
  return device;
}

// Turns an exception into outcome.error, so a failure travels as a value. When openPeerSource()
// returns nothing, both fields stay empty and the caller has neither a page nor an error to show.
// The device is taken by value so that it lives in the coroutine's frame across the suspension.
asio::awaitable<OpenOutcome> openPeerOn(ProviderContainer& container, Device device) {
  OpenOutcome outcome;
  try {
    auto opened = co_await openPeerSource(container, std::move(device));
    if (opened) outcome.device = describeOpened(std::move(*opened));
  } catch (...) {
    outcome.error = describeError(std::current_exception());
  }
  co_return outcome;
}

asio::awaitable<OpenOutcome> openThisDeviceOn(ProviderContainer& container) {
  OpenOutcome outcome;
  try {
    outcome.device = describeOpened(co_await openThisDeviceSource(container));
  } catch (...) {
    outcome.error = describeError(std::current_exception());
  }
  co_return outcome;
}

// Owns the container and the body for as long as the coroutine runs. A lambda coroutine reads its
// captures from the lambda object, not from its own frame, so dropping that object early would
// leave the captures dangling after the first suspension.
template <class R>
asio::awaitable<R> runWith(std::shared_ptr<ProviderContainer> container,
                           std::function<asio::awaitable<R>(ProviderContainer&)> body) {
  co_return co_await body(*container);
}

}  // namespace

void DevicesCore::publish(DevicesSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  Q_EMIT changed();
}

RegistryDevicesCore::RegistryDevicesCore(shell::QtBridge& bridge,
                                         std::weak_ptr<ProviderContainer> container,
                                         QObject* parent)
    : DevicesCore(parent), bridge_(bridge), container_(std::move(container)) {
  attach();
}

std::optional<BrowserServices> RegistryDevicesCore::browserServices(
    const OpenedFileSource& opened) {
  return programBrowserServices(bridge_, container_, opened);
}

void RegistryDevicesCore::follow(std::weak_ptr<ProviderContainer> container) {
  container_ = std::move(container);
  attach();
}

void RegistryDevicesCore::attach() {
  struct Notifiers {
    TrustedDevicesNotifier* trusted;
    NearbyDevicesNotifier* nearby;
    SettingsNotifier* settings;
    ViewNotifier<ThisDevice>* thisDevice;
  };
  // This object may be gone when the posted steps run, hence the guarded pointer, which is tested
  // only on the GUI thread. The bridge is captured separately because the step on the loop must
  // not reach through `self`.
  QPointer<RegistryDevicesCore> self(this);
  auto* bridge = &bridge_;
  // The notifiers are read where they live; the mirrors are made here, on the GUI thread.
  bridge_.postToLoop([self, bridge, weak = container_] {
    auto container = weak.lock();
    // With no container there is nothing to mirror; follow() calls attach() again with the one it
    // is given.
    if (!container) return;
    Notifiers notifiers{};
    try {
      notifiers = {&container->read(trustedDevicesProvider),
                   &container->read(nearbyDevicesProvider), &container->read(settingsProvider),
                   &container->read(thisDeviceProvider)};
    } catch (const std::exception& e) {
      kLog.warning("The devices list has no core to follow", e.what());
      return;
    }
    bridge->postToGui([self, notifiers] {
      if (!self) return;
      // Ties one mirror to one `apply` step. The snapshot is copied, `apply` replaces only the
      // fields its mirror feeds, and the copy is published, so values from the other mirrors are
      // kept.
      auto follow = [self](shell::StateMirror* mirror, auto apply) {
        QObject::connect(mirror, &shell::StateMirror::valueChanged, self.data(),
                         [self, mirror, apply] {
                           if (!self) return;
                           DevicesSnapshot next = self->snapshot();
                           apply(next, mirror->value());
                           self->publish(std::move(next));
                         });
      };
      auto& bridge = self->bridge_;
      // The list is copied once into a shared immutable object; from then on copying the variant
      // copies only a pointer.
      follow(bridge.mirror<std::vector<FavoriteDevice>>(
                 *notifiers.trusted,
                 [](const auto& list) {
                   return QVariant::fromValue(
                       std::make_shared<const std::vector<FavoriteDevice>>(list));
                 }),
             [](DevicesSnapshot& next, const QVariant& value) {
               if (auto list = snapshotOf<std::vector<FavoriteDevice>>(value)) next.trusted = *list;
             });
      follow(bridge.mirror<NearbyDevicesState>(
                 *notifiers.nearby,
                 [](const auto& state) {
                   return QVariant::fromValue(std::make_shared<const NearbyDevicesState>(state));
                 }),
             [](DevicesSnapshot& next, const QVariant& value) {
               if (auto state = snapshotOf<NearbyDevicesState>(value)) next.nearby = *state;
             });
      follow(bridge.mirror<SettingsState>(*notifiers.settings,
                                          [](const auto& state) {
                                            return QVariant::fromValue(
                                                std::make_shared<const SettingsState>(state));
                                          }),
             [](DevicesSnapshot& next, const QVariant& value) {
               if (auto state = snapshotOf<SettingsState>(value)) {
                 next.hideDeviceTypes = state->hideDeviceTypes;
                 next.hideUnpaired = state->hideUnpaired;
                 next.port = state->port;
               }
             });
      follow(bridge.mirror<ThisDevice>(*notifiers.thisDevice,
                                       [](const auto& device) {
                                         return QVariant::fromValue(
                                             std::make_shared<const ThisDevice>(device));
                                       }),
             [](DevicesSnapshot& next, const QVariant& value) {
               if (auto device = snapshotOf<ThisDevice>(value)) {
                 next.thisDeviceType = device->deviceType;
                 next.thisAlias = device->alias;
                 next.thisModel = device->deviceModel;
               }
             });
    });
  });
}

// Runs `body` on the app loop and `done` on the GUI thread. If `body` throws, `done` gets the
// exception with a default R; if the container is gone, it gets coreNotRunningError() the same
// way. R must therefore be default-constructible.
template <class R>
void RegistryDevicesCore::onLoop(std::function<asio::awaitable<R>(ProviderContainer&)> body,
                                 std::function<void(std::exception_ptr, R)> done) {
  auto* bridge = &bridge_;
  auto answer = [bridge, done = std::move(done)](std::exception_ptr error, R value) {
    bridge->postToGui([done, error, value = std::move(value)] { done(error, value); });
  };
  bridge_.postToLoop([bridge, weak = container_, body = std::move(body), answer]() mutable {
    // Locked on the loop rather than in the caller, since the container can go away while the step
    // waits in the queue.
    auto container = weak.lock();
    if (!container) {
      answer(coreNotRunningError(), R{});
      return;
    }
    // The strong reference moves into runWith(), which keeps the container alive until the
    // coroutine ends.
    asio::co_spawn(bridge->appLoop(), runWith<R>(std::move(container), std::move(body)), answer);
  });
}

// The returned true carries no meaning; onLoop() just needs a value to hand back. A failed scan is
// logged and `done` still runs, so a caller waiting for the end is not left hanging.
void RegistryDevicesCore::smartScan(bool light, bool force, std::function<void()> done) {
  onLoop<bool>(
      [light, force](ProviderContainer& c) -> asio::awaitable<bool> {
        co_await c.read(scanCoordinatorProvider).smartScan(light, force);
        co_return true;
      },
      [done](std::exception_ptr error, bool) {
        if (error) kLog.warning("The scan could not run", log::exceptionText(error));
        if (done) done();
      });
}

void RegistryDevicesCore::pair(Device device, bool confirm, std::function<void()> done) {
  onLoop<bool>(
      [device, confirm](ProviderContainer& c) -> asio::awaitable<bool> {
        co_await c.read(pairingServiceProvider).pair(device, confirm);
        co_return true;
      },
      [done](std::exception_ptr error, bool) {
        if (error) kLog.warning("Pairing could not start", log::exceptionText(error));
        if (done) done();
      });
}

// openPeerOn() already puts its own exceptions into outcome.error; the separate `error` covers a
// call that never reached it, such as one without a container.
void RegistryDevicesCore::openPeer(Device device, std::function<void(OpenOutcome)> done) {
  onLoop<OpenOutcome>([device](ProviderContainer& c) { return openPeerOn(c, device); },
                      [done](std::exception_ptr error, OpenOutcome outcome) {
                        if (error) outcome.error = describeError(error);
                        done(std::move(outcome));
                      });
}

void RegistryDevicesCore::openThisDevice(std::function<void(OpenOutcome)> done) {
  onLoop<OpenOutcome>([](ProviderContainer& c) { return openThisDeviceOn(c); },
                      [done](std::exception_ptr error, OpenOutcome outcome) {
                        if (error) outcome.error = describeError(error);
                        done(std::move(outcome));
                      });
}

void RegistryDevicesCore::probe(std::string host, std::int64_t port,
                                std::function<void(std::optional<Device>)> done) {
  onLoop<std::optional<Device>>(
      [host, port](ProviderContainer& c) {
        // The captured host and port last as long as the probe, because runWith() holds this
        // lambda until the coroutine ends.
        return c.read(peerProbeClientProvider).probeInfoRequest(true, host, port, std::nullopt);
      },
      [done](std::exception_ptr error, std::optional<Device> device) {
        done(error ? std::nullopt : std::move(device));
      });
}

void RegistryDevicesCore::setHiddenDeviceTypes(std::vector<DeviceType> types) {
  onLoop<bool>(
      [types](ProviderContainer& c) -> asio::awaitable<bool> {
        co_await c.read(settingsProvider).setHiddenDeviceTypes(types);
        co_return true;
      },
      [](std::exception_ptr error, bool) {
        if (error) kLog.warning("Saving the hidden device types failed", log::exceptionText(error));
      });
}

void RegistryDevicesCore::release(OpenedFileSource opened) {
  // Clearing the source inside the posted step lets go of it on the loop instead of on the GUI
  // thread; `mutable` is what allows the captured value to be changed.
  bridge_.postToLoop([opened = std::move(opened)]() mutable { opened = {}; });
}

}  // namespace qv::screens
