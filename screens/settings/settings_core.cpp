/*
 * Connects the settings page, on the GUI thread, with the program's notifiers and services, on the
 * app loop. State flows one way: attach() mirrors the notifiers, and each change is copied into a
 * new snapshot and published. Commands flow the other way: they go through onLoop(), mostly by way
 * of run(), execute as coroutines on the loop and answer on the GUI thread. A command does not
 * edit the mirrored fields itself; its effect shows when the mirror reports it. The container is
 * held weakly between calls and kept alive only while one runs.
 */
#include "screens/settings/settings_core.hpp"

#include <QPointer>
#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>
#include <stdexcept>
#include <system_error>

#include "client/error_texts.hpp"
#include "client/history_store.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/network_state.hpp"
#include "host/server_controller.hpp"
#include "host/shared_root_file_system.hpp"
#include "host/shared_roots.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/logger/logger.hpp"
#include "platform/prefs/atomic_file.hpp"
#include "records/autostart.hpp"
#include "records/device_identity.hpp"
#include "records/native_channel.hpp"
#include "records/network_log.hpp"
#include "records/settings_notifier.hpp"
#include "records/ui_port.hpp"
#include "screens/settings/settings_registry_core.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/registry.hpp"
#include "shell/server_identity.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

namespace asio = boost::asio;
const log::Logger kLog("SettingsPage");

// Exported files are the user's documents.
constexpr mode_t kExportFileMode = 0644;

// Mirrored state travels inside a QVariant as a shared pointer to const, so passing it on copies a
// pointer and nobody can change it.
template <class T>
using Snapshot = std::shared_ptr<const T>;

// Both parameters live in the coroutine's frame until the work ends. That keeps the container
// alive, and also `body`: a coroutine made from a lambda reads its captures from the lambda
// object, which must therefore outlive it.
template <class R>
asio::awaitable<R> runWith(std::shared_ptr<ProviderContainer> container,
                           std::function<asio::awaitable<R>(ProviderContainer&)> body) {
  co_return co_await body(*container);
}

// A folder that holds the program's own files (identity, key, preferences) is never shared.
void refuseProtectedFolder(ProviderContainer& c, const std::string& path) {
  // Throws before the caller has changed anything; run() turns the exception into the text its
  // callback receives.
  for (const auto& data : c.read(fileSystemServicesProvider).protectedFolders) {
    if (isInsideDataFolder(path, data)) {
      throw UserFacingError(std::string(i18n::t().settings.dataFolderRefused()));
    }
  }
}

}  // namespace

// No exception gives an empty Failure, which is how callbacks tell success from an error text.
Failure failureText(std::exception_ptr error) {
  if (!error) return std::nullopt;
  return QString::fromStdString(errorText(error));
}

void SettingsCore::publish(SettingsSnapshot snapshot) {
  // The snapshot is replaced before the signal, so a listener that reads it back gets the new
  // state.
  snapshot_ = std::move(snapshot);
  Q_EMIT changed();
}

// Returns before any state has arrived: attach() only posts work, so the first snapshot holds
// default values until the mirrors report.
RegistrySettingsCore::RegistrySettingsCore(shell::QtBridge& bridge,
                                           std::weak_ptr<ProviderContainer> container,
                                           QObject* parent)
    : SettingsCore(parent), bridge_(bridge), container_(std::move(container)) {
  setBrowserSettings(new BrowserSettings(bridge_, container_, this));
  attach();
}

void RegistrySettingsCore::setServerRunning(bool running) {
  // An unchanged value publishes nothing, which spares the listeners a needless update.
  if (snapshot().serverRunning == running) return;
  SettingsSnapshot next = snapshot();
  next.serverRunning = running;
  publish(std::move(next));
}

// Switches to another container. It is stored first because attach() copies it for its posted
// work; commands given from now on use the new one, those already posted keep the old.
void RegistrySettingsCore::follow(std::weak_ptr<ProviderContainer> container) {
  container_ = std::move(container);
  browserSettings()->follow(container_);
  attach();
}

// Works in two hops. On the loop it looks up the notifiers in the container; back on the GUI
// thread it creates a mirror for each and connects it to the snapshot. The page can be closed or
// the container dropped between the hops, so each hop checks what it needs before going on.
void RegistrySettingsCore::attach() {
  // What the first hop hands to the second. `network` stays null and `deviceInfo` empty when they
  // could not be read.
  struct Notifiers {
    SettingsNotifier* settings;
    HistoryStore* history;
    NetworkLogNotifier* log;
    NetworkStateNotifier* network;
    std::optional<std::string> deviceInfo;
  };
  // Tested only on the GUI thread, where the object lives; the loop merely passes it on.
  QPointer<RegistrySettingsCore> self(this);
  auto* bridge = &bridge_;
  bridge_.postToLoop([self, bridge, weak = container_] {
    auto container = weak.lock();
    if (!container) return;
    Notifiers notifiers{};
    // Settings, history and log are needed together: if one cannot be read, nothing is followed.
    try {
      notifiers = {&container->read(settingsProvider), &container->read(historyStoreProvider),
                   &container->read(networkLogProvider), nullptr, std::nullopt};
    } catch (const std::exception& e) {
      kLog.warning("The settings page has no core to follow", e.what());
      return;
    }
    // Without discovery the addresses stay unknown; the settings still show and change.
    try {
      notifiers.network = &container->read(networkStateProvider);
    } catch (const std::exception& e) {
      kLog.warning("The settings page shows no addresses", e.what());
    }
    try {
      const PlatformInfo& info = container->read(deviceRawInfoProvider);
      notifiers.deviceInfo =
          "{deviceType: " + std::string(toText(info.deviceType)) + ", name: " + info.name + "}";
    } catch (const std::exception&) {
      // Shown as "-".
    }
    bridge->postToGui([self, notifiers] {
      if (!self) return;
      auto& bridge = self->bridge_;
      auto* settings = bridge.mirror<SettingsState>(*notifiers.settings, [](const auto& state) {
        return QVariant::fromValue(std::make_shared<const SettingsState>(state));
      });
      // With the core as the receiver, Qt drops the connection when the core is destroyed.
      connect(settings, &shell::StateMirror::valueChanged, self.data(), [self, settings] {
        if (!self) return;
        auto state = settings->value().value<Snapshot<SettingsState>>();
        // A QVariant that holds no such pointer yields null; the last known settings then stay.
        if (!state) return;
        // Each handler copies the current snapshot, replaces its own field and publishes. As they
        // all run on the GUI thread, a change of the log cannot undo one of the settings.
        SettingsSnapshot next = self->snapshot();
        next.settings = *state;
        self->publish(std::move(next));
      });
      {
        // The device information is read once and has no mirror, so it is published here and not
        // in a handler.
        SettingsSnapshot next = self->snapshot();
        next.deviceInfo = notifiers.deviceInfo;
        self->publish(std::move(next));
      }
      auto* log = bridge.mirror<std::vector<LogEntry>>(*notifiers.log, [](const auto& lines) {
        return QVariant::fromValue(std::make_shared<const std::vector<LogEntry>>(lines));
      });
      connect(log, &shell::StateMirror::valueChanged, self.data(), [self, log] {
        if (!self) return;
        auto lines = log->value().value<Snapshot<std::vector<LogEntry>>>();
        if (!lines) return;
        SettingsSnapshot next = self->snapshot();
        next.log = *lines;
        self->publish(std::move(next));
      });
      if (notifiers.network) {
        auto* network = bridge.mirror<NetworkState>(*notifiers.network, [](const NetworkState& s) {
          QStringList ips;
          for (const auto& ip : s.localIps) ips.append(QString::fromStdString(ip));
          return QVariant(ips);
        });
        connect(network, &shell::StateMirror::valueChanged, self.data(), [self, network] {
          if (!self) return;
          SettingsSnapshot next = self->snapshot();
          // The copied snapshot still holds the previous addresses; without this the new ones
          // would be added to them.
          next.localIps.clear();
          for (const auto& ip : network->value().toStringList())
            next.localIps.push_back(ip.toStdString());
          self->publish(std::move(next));
        });
      }
      // The page needs to know only whether there is history, so a single bool is mirrored and not
      // the list.
      auto* history = bridge.mirror<HistoryList>(
          *notifiers.history, [](const HistoryList& list) { return QVariant(list.empty()); });
      connect(history, &shell::StateMirror::valueChanged, self.data(), [self, history] {
        if (!self) return;
        SettingsSnapshot next = self->snapshot();
        next.historyEmpty = history->value().toBool();
        self->publish(std::move(next));
      });
    });
  });
}

// Runs `body` on the app loop and `done` on the GUI thread. After an error `done` gets the
// exception and a default R, so R must be default-constructible and its value means something only
// without an error.
template <class R>
void RegistrySettingsCore::onLoop(std::function<asio::awaitable<R>(ProviderContainer&)> body,
                                  std::function<void(std::exception_ptr, R)> done) {
  auto* bridge = &bridge_;
  // Serves both ways out, the missing container and the finished coroutine, so either answer
  // reaches the GUI thread.
  auto answer = [bridge, done = std::move(done)](std::exception_ptr error, R value) {
    bridge->postToGui([done, error, value = std::move(value)] {
      if (done) done(error, value);
    });
  };
  // The weak pointer is copied at the time of the call and locked only on the loop: waiting in the
  // queue does not keep a container alive that is shutting down.
  bridge_.postToLoop([bridge, weak = container_, body = std::move(body), answer]() mutable {
    auto container = weak.lock();
    if (!container) {
      // The caller is told even when the core is gone, so it does not wait for an answer in vain.
      answer(coreNotRunningError(), R{});
      return;
    }
    asio::co_spawn(bridge->appLoop(), runWith<R>(std::move(container), std::move(body)), answer);
  });
}

void RegistrySettingsCore::run(std::function<asio::awaitable<void>(ProviderContainer&)> body,
                               Done done) {
  // onLoop() needs a result to hand over, so a body without one is wrapped to return true; that
  // value is ignored and only the error counts.
  onLoop<bool>(
      [body = std::move(body)](ProviderContainer& c) -> asio::awaitable<bool> {
        co_await body(c);
        co_return true;
      },
      [done = std::move(done)](std::exception_ptr error, bool) {
        // The callback may be empty, as it is for clearNetworkLog().
        if (done) done(failureText(error));
      });
}

void RegistrySettingsCore::setSwitch(SettingSwitch which, bool value, Done done) {
  run(
      [which, value](ProviderContainer& c) -> asio::awaitable<void> {
        auto& s = c.read(settingsProvider);
        // There is no default case, so compilers that check enum switches can point here when a
        // value is added.
        switch (which) {
          case SettingSwitch::openFilesWithSingleClick:
            co_await s.setOpenFilesWithSingleClick(value);
            break;
          case SettingSwitch::confirmFileBrowserClose:
            co_await s.setConfirmFileBrowserClose(value);
            break;
          case SettingSwitch::defaultAllowWrite:
            co_await s.setDefaultAllowWrite(value);
            break;
          case SettingSwitch::useTrashForDeletes:
            co_await s.setUseTrashForDeletes(value);
            break;
          case SettingSwitch::showHiddenFiles:
            co_await s.setShowHiddenFiles(value);
            break;
          case SettingSwitch::saveHistory:
            co_await s.setSaveHistory(value);
            break;
          case SettingSwitch::hideUnpaired:
            co_await s.setHideUnpaired(value);
            break;
          case SettingSwitch::blockUnpaired:
            co_await s.setBlockUnpaired(value);
            break;
          case SettingSwitch::closeToTray:
            co_await s.setCloseToTray(value);
            break;
        }
      },
      std::move(done));
}

void RegistrySettingsCore::setHistoryDepth(std::int64_t depth, Done done) {
  run(
      [depth](ProviderContainer& c) -> asio::awaitable<void> {
        co_await c.read(settingsProvider).setHistoryDepth(depth);
      },
      std::move(done));
}

void RegistrySettingsCore::setThemeMode(ThemeMode mode, Done done) {
  run(
      [mode](ProviderContainer& c) -> asio::awaitable<void> {
        co_await c.read(settingsProvider).setThemeMode(mode);
      },
      std::move(done));
}

void RegistrySettingsCore::setLocale(std::optional<i18n::AppLocale> locale, Done done) {
  run(
      [locale](ProviderContainer& c) -> asio::awaitable<void> {
        co_await c.read(settingsProvider).setLocale(locale);
      },
      std::move(done));
}

void RegistrySettingsCore::setAutostart(bool value, std::function<void(bool)> done) {
  onLoop<bool>(
      [value](ProviderContainer& c) -> asio::awaitable<bool> {
        // The setting is stored before the system entry is applied. `done` gets true only when
        // both worked, so false can also mean that the setting was stored and the entry was not.
        co_await c.read(settingsProvider).setAutostart(value);
        // The entry is a small file or registry value; it logs its own failure.
        auto apply = [value] { return applyAutostart(value); };
        // Touching the file or registry may block, so it runs on the pool and not on the loop.
        co_return co_await onPool(std::move(apply));
      },
      [done = std::move(done)](std::exception_ptr error, bool applied) {
        if (done) done(!error && applied);
      });
}

void RegistrySettingsCore::clearHistory(Done done) {
  run(
      [](ProviderContainer& c) -> asio::awaitable<void> {
        co_await c.read(historyStoreProvider).clearHistory();
      },
      [done = std::move(done)](Failure failure) {
        // Logged here and still passed on, so the log has it even when the caller gave no
        // callback.
        if (failure) kLog.warning("The history could not be cleared", failure->toStdString());
        if (done) done(std::move(failure));
      });
}

// A missing language file and a cancelled dialog both end without an error, so an empty Failure
// does not prove that a file was written.
void RegistrySettingsCore::exportLanguageFile(i18n::AppLocale locale, Done done) {
  run(
      [locale](ProviderContainer& c) -> asio::awaitable<void> {
        const auto text = i18n::languageFileText(locale);
        // A language without its file has nothing to export.
        if (!text) co_return;
        auto ask = c.read(uiPortProvider).askSaveLocation(exportFileName(locale));
        const auto path = co_await std::move(ask);
        if (!path) co_return;
        // The closure runs on the pool, so it takes its own copies of the path and the text.
        auto write = [file = std::filesystem::path(*path), content = std::string(*text)] {
          writeFileAtomically(file, content, kExportFileMode);
        };
        co_await onPool(std::move(write));
      },
      std::move(done));
}

// Applies a new alias, new network settings or both; what the change leaves out keeps its present
// value. A change with only an alias is applied with the port now in the settings.
void RegistrySettingsCore::applyIdentity(IdentityChange change, Done done) {
  auto* bridge = &bridge_;
  run(
      [change, bridge](ProviderContainer& c) -> asio::awaitable<void> {
        // Copied before the first wait, so name and port come from the same state.
        const SettingsState settings = c.read(settingsProvider).state();
        auto steps = shell::registryServerIdentitySteps(c, bridge->appLoop());
        std::string alias = change.alias.value_or(settings.deviceName);
        if (change.network) {
          co_await shell::applyServerIdentity(std::move(steps), std::move(alias), *change.network);
        } else {
          co_await shell::applyServerIdentity(std::move(steps), std::move(alias),
                                              static_cast<int>(settings.port));
        }
      },
      std::move(done));
}

void RegistrySettingsCore::addSharedRoot(std::string path, Done done) {
  run(
      [path](ProviderContainer& c) -> asio::awaitable<void> {
        // Checked first, so a refused folder does not reach the list of shared roots.
        refuseProtectedFolder(c, path);
        co_await c.read(sharedRootsProvider).addSharedRoot(path);
      },
      std::move(done));
}

// The caller gets no answer; a failure appears only in the log.
void RegistrySettingsCore::removeSharedRoot(std::string id) {
  run(
      [id](ProviderContainer& c) -> asio::awaitable<void> {
        co_await c.read(sharedRootsProvider).removeSharedRoot(id);
      },
      [](Failure failure) {
        if (failure) kLog.warning("A shared folder could not be removed", failure->toStdString());
      });
}

void RegistrySettingsCore::reselectSharedRoot(std::string id, std::string path, Done done) {
  run(
      [id, path](ProviderContainer& c) -> asio::awaitable<void> {
        // The same check as for a new root: otherwise a shared folder could be pointed at a
        // protected one afterwards.
        refuseProtectedFolder(c, path);
        co_await c.read(sharedRootsProvider).reselectSharedRoot(id, path);
      },
      std::move(done));
}

// Resolves the shared root by its id and opens the resulting path. An unknown id, a folder that
// cannot be opened and a failed launch are all to be treated alike by the caller, who gets just
// true or false.
void RegistrySettingsCore::openSharedRoot(std::string id, std::function<void(bool)> done) {
  onLoop<bool>(
      [id](ProviderContainer& c) -> asio::awaitable<bool> {
        auto& settings = c.read(settingsProvider);
        // The roots are read through the notifier when they are needed; the reference stays valid
        // because the container is held while the body runs.
        const SharedRootFileSystem files([&settings] { return settings.state().sharedRoots; },
                                         /*showHiddenFiles=*/false,
                                         c.read(fileSystemServicesProvider));
        const SharedRoot root = files.findRoot(id);
        OpenedRoot opened = co_await files.openRoot(root);
        // The path is copied out before the opened root is released, since it is still needed for
        // the call after that.
        const std::string path = opened.resolvedPath;
        opened.release();
        co_return co_await openFile(path);
      },
      [done = std::move(done)](std::exception_ptr error, bool opened) {
        if (done) done(!error && opened);
      });
}

void RegistrySettingsCore::clearNetworkLog() {
  run(
      [](ProviderContainer& c) -> asio::awaitable<void> {
        c.read(networkLogProvider).clear();
        // clear() has nothing to wait for; this statement is what makes the lambda a coroutine, as
        // run() requires.
        co_return;
      },
      {});
}

// Stops the server, clears the preferences, then removes the private key, in that order. An
// exception ends the sequence: the later steps do not run and the caller gets the error, while
// what was already done stays done.
void RegistrySettingsCore::resetEverything(Done done) {
  run(
      [](ProviderContainer& c) -> asio::awaitable<void> {
        // Removed devices must not be served a moment longer.
        co_await c.read(serverProvider).stop();
        PersistenceService& persistence = c.read(persistenceProvider);
        co_await persistence.clearAllPreferences();
        // There may be no credential store, in which case there is no key to remove from it.
        if (auto credentials = persistence.credentials()) {
          auto forget = [credentials] { credentials->remove(kPrivateKeyEntry); };
          co_await onPool(std::move(forget));
        }
      },
      [self = QPointer<RegistrySettingsCore>(this), done = std::move(done)](Failure failure) {
        // `done` hears only of a failure. Success is announced by quitRequested instead, so a
        // caller must not wait for `done` to learn of it.
        if (failure) {
          if (done) done(failure);
          return;
        }
        if (self) Q_EMIT self->quitRequested();
      });
}

void RegistrySettingsCore::pickFolder(std::function<void(std::optional<std::string>)> done) {
  // The platform's folder dialog, through the one way the program asks the user for a path.
  onLoop<std::optional<std::string>>(
      [](ProviderContainer& c) -> asio::awaitable<std::optional<std::string>> {
        auto ask = c.read(uiPortProvider).pickFolder(std::string(i18n::t().common.select()));
        co_return co_await std::move(ask);
      },
      [done = std::move(done)](std::exception_ptr error, std::optional<std::string> path) {
        if (error) kLog.warning("The folder dialog failed", log::exceptionText(error));
        // A failed dialog gives the caller no path, and only the log tells what went wrong.
        if (done) done(error ? std::nullopt : std::move(path));
      });
}

}  // namespace qv::screens
