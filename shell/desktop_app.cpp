#include "shell/desktop_app.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJSValue>
#include <QKeyEvent>
#include <QPixmapCache>
#include <QQmlContext>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <boost/asio/co_spawn.hpp>
#include <csignal>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <future>

#include "client/download_sessions.hpp"
#include "client/error_texts.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/scan_coordinator.hpp"
#include "host/server_controller.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "records/autostart.hpp"
#include "records/persistence_service.hpp"
#include "records/settings_notifier.hpp"
#include "shell/core_hooks.hpp"
#include "shell/core_shutdown.hpp"
#include "shell/desktop_accent.hpp"
#include "shell/discovery_port.hpp"
#include "shell/home_init.hpp"
#include "shell/qt_ui_port.hpp"
#include "shell/screen_saver_keep_awake.hpp"
#include "shell/single_instance.hpp"
#include "shell/startup.hpp"
#include "shell/theme/accent_writer.hpp"
#include "shell/theme/desktop_theme.hpp"
#include "shell/theme/theme.hpp"
#include "shell/this_device.hpp"
#include "translations/locale_state.hpp"
#include "translations/texts.hpp"

namespace qv::shell {
namespace {

const log::Logger kInit("Init");
const log::Logger kTray("TrayHelper");
const log::Logger kWindow("WindowWatcher");
constexpr QKeyCombination kQuitKeys(Qt::ControlModifier, Qt::Key_Q);

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant thisDeviceVariant(const ThisDevice& device) {
  return QVariantMap{{"ip", QString::fromStdString(device.ip)},
                     {"port", device.port},
                     {"fingerprint", QString::fromStdString(device.fingerprint)},
                     {"alias", QString::fromStdString(device.alias)},
                     {"deviceModel", QString::fromStdString(device.deviceModel)}};
}

// The sharing host of a build without one: never running, so nothing is served.
class AbsentHost : public HostPort {
 public:
  StateNotifier<std::optional<RunningServer>>& serverState() override { return state_; }
  asio::awaitable<void> startFromSettings() override {
    throw std::runtime_error("The sharing server is not available");
    co_return;
  }

 private:
  StateNotifier<std::optional<RunningServer>> state_;
};

asio::awaitable<void> sendExitAnnouncement(std::shared_ptr<ProviderContainer> container) {
  co_await container->read(discoveryPortProvider).announceExit();
}

}  // namespace

// Everything of the core that the desktop program holds; created and destroyed on the app
// loop.
struct DesktopApp::Core {
  std::shared_ptr<PersistenceService> persistence;
  std::shared_ptr<DownloadSessions> downloadSessions;
  std::shared_ptr<ProviderContainer> container;
  std::unique_ptr<HomeStartup> home;
  Subscription networkWatch;
};

class DesktopApp::Startup : public StartupEnvironment {
 public:
  Startup(DesktopApp& app, Core& core) : app_(app), core_(core) {}

  asio::awaitable<void> initPersistence() override {
    core_.persistence = co_await qv::initPersistence();
  }
  asio::awaitable<void> installPluralResolvers() override {
    i18n::installPluralResolvers();
    co_return;
  }
  asio::awaitable<bool> askRunningInstance() override {
    auto& persistence = *core_.persistence;
    const int port = static_cast<int>(persistence.getPort());
    std::string token = co_await persistence.singleInstanceToken();
    std::optional<http::TlsIdentity> identity;
    try {
      const auto context = persistence.readSecurityContext();
      identity = http::TlsIdentity{context.certificate, context.privateKey};
    } catch (const std::exception&) {
      identity.reset();
    }
    co_return co_await shell::askRunningInstance(port, std::move(token), std::move(identity));
  }
  asio::awaitable<void> initTray() override {
    // Named first: GCC 12 mishandles temporaries inside co_await.
    auto onGui = app_.bridge_.onGui([this] { app_.tray_.initTray(); });
    co_await std::move(onGui);
  }
  // The window began loading while the core started (DesktopApp::exec); a program started
  // hidden in the tray makes it only when it is first shown.
  asio::awaitable<void> initWindowManager() override {
    if (parseStartupArguments(app_.options_.args).startHidden) co_return;
    auto onGui = app_.bridge_.onGui([this] { app_.loadWindow(); });
    co_await std::move(onGui);
  }
  ThemeMode storedThemeMode() override { return core_.persistence->getThemeMode(); }
  std::string platformBrightness() override { return brightness_; }
  asio::awaitable<void> setWindowBrightness(std::string brightness) override {
    // Named first: GCC 12 mishandles temporaries inside co_await.
    auto onGui = app_.bridge_.onGui(
        [this, brightness] { app_.state_.setBrightness(QString::fromStdString(brightness)); });
    co_await std::move(onGui);
  }
  asio::awaitable<void> placeWindow() override {
    // The preferences are read here on the app loop; the window is placed on the GUI thread.
    const SavedGeometry saved = readWindowGeometry(storedGeometryOf(*core_.persistence));
    // Named first: GCC 12 mishandles temporaries inside co_await.
    auto onGui = app_.bridge_.onGui([this, saved] {
      app_.placement_ = planWindowPlacement(saved, visibleDisplayAreas(), primaryVisibleArea());
      auto* window = app_.window();
      if (!window) return;
      applyWindowPlacement(*window, *app_.placement_, primaryVisibleArea());
      app_.geometry_.watch(window);
    });
    co_await std::move(onGui);
  }
  asio::awaitable<void> showWindow() override {
    // Named first: GCC 12 mishandles temporaries inside co_await.
    auto onGui = app_.bridge_.onGui([this] {
      if (auto* window = app_.makeWindow()) showAndFocusWindow(*window);
    });
    co_await std::move(onGui);
  }
  void keepHiddenInTray() override {
    app_.bridge_.postToGui([this] {
      QTimer::singleShot(kTrayHostGrace, &app_, [app = &app_] { app->showWhenNoTrayHost(); });
    });
  }
  // Made before the registry, which receives it once it exists; sessions opened later wait
  // for this clearing.
  void startAbandonedDownloadCleanup() override {
    core_.downloadSessions = std::make_shared<DownloadSessions>();
    auto clear = [](std::shared_ptr<DownloadSessions> sessions) -> asio::awaitable<void> {
      co_await sessions->abandonedSessionsCleanup();
    };
    asio::co_spawn(app_.loop_.executor(), clear(core_.downloadSessions),
                   [](std::exception_ptr error) {
                     if (!error) return;
                     try {
                       std::rethrow_exception(error);
                     } catch (const std::exception& e) {
                       kInit.warning("Clearing abandoned downloads failed", e.what());
                     }
                   });
  }
  void limitImageCache(std::int64_t bytes) override {
    app_.bridge_.postToGui(
        [bytes] { QPixmapCache::setCacheLimit(static_cast<int>(bytes / 1024)); });
  }
  void useDesktopRouteStyle() override {}
  void supplyPersistence(ProviderContainer& container) override {
    container.override(persistenceProvider, core_.persistence);
  }
  asio::awaitable<PlatformInfo> currentPlatformInfo() override {
    co_return co_await qv::currentPlatformInfo();
  }
  asio::awaitable<std::optional<DynamicPalette>> systemPalette() override {
    co_return std::nullopt;
  }

  std::string brightness_ = "light";

 private:
  DesktopApp& app_;
  Core& core_;
};

DesktopApp::DesktopApp(DesktopAppOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      bridge_(loop_.executor()),
      context_(state_, translations_, &bridge_),
      exits_(exitSteps()),
      tray_(trayHooks()),
      geometry_(GeometrySaver::Hooks{[this](std::string json, std::function<void(bool)> done) {
        writeGeometry(std::move(json), std::move(done));
      }}),
      keepAwake_(std::make_shared<ScreenSaverKeepAwakeBackend>()),
      core_(std::make_shared<Core>()) {
  // The program ends only through the exit sequence, never because a window closed.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  AppContext::install(&context_);
  localeWatch_.setHandler([this] { translations_.preferredLocalesChanged(); });
  localeWatch_.start();
  // The tray has no place in the QML tree: its labels follow the language here.
  connect(&translations_, &TranslationProvider::textsChanged, this, [this] {
    if (loopStarted_) tray_.initTray();
  });
}

TrayIcon::Hooks DesktopApp::trayHooks() {
  TrayIcon::Hooks hooks;
  hooks.exitApplication = [this] { exits_.exitApplication(); };
  if (options_.trayHostAvailable) hooks.hostAvailable = options_.trayHostAvailable;
  hooks.makeWindow = [this]() -> QWindow* { return makeWindow(); };
  return hooks;
}

void DesktopApp::setUpWelcome(bool show) {
  WelcomeGate& gate = *state_.welcome();
  gate.setCanHost(true);  // this computer always shares folders
  gate.setServices(WelcomeGate::Services{[this](std::function<void(bool)> done) {
    bridge_.postToLoop([this, done, core = core_] {
      if (!core || !core->persistence) {
        bridge_.postToGui([done] { done(false); });
        return;
      }
      auto store = [](std::shared_ptr<PersistenceService> persistence) -> asio::awaitable<void> {
        co_await persistence->setWelcomeCompleted();
      };
      asio::co_spawn(
          loop_.executor(), store(core->persistence), [this, done](std::exception_ptr error) {
            if (error) {
              kInit.warning("Writing welcome_completed failed", log::exceptionText(error));
            }
            bridge_.postToGui([done, ok = !error] { done(ok); });
          });
    });
  }});
  gate.setShowWelcome(show);
}

void DesktopApp::showWhenNoTrayHost() {
  if ((window_ && window_->isVisible()) || exits_.exitStarted() || tray_.hostAvailable()) return;
  kTray.info("No tray host appeared: showing the window");
  if (auto* window = makeWindow()) showAndFocusWindow(*window);
}

void DesktopApp::writeGeometry(std::string json, std::function<void(bool)> done) {
  bridge_.postToLoop([this, json = std::move(json), done = std::move(done), core = core_] {
    if (!core || !core->persistence) {
      bridge_.postToGui([done] { done(false); });
      return;
    }
    auto write = [](std::shared_ptr<PersistenceService> persistence,
                    std::string text) -> asio::awaitable<void> {
      co_await persistence->setString(kWindowDimensionsKey, std::move(text));
    };
    asio::co_spawn(
        loop_.executor(), write(core->persistence, json), [this, done](std::exception_ptr error) {
          if (error) {
            kWindow.warning("Writing the window geometry failed", log::exceptionText(error));
          }
          bridge_.postToGui([done, ok = !error] { done(ok); });
        });
  });
}

void DesktopApp::loadWindow() {
  if (window_) return;
  if (!engine_) {
    engine_ = std::make_unique<QQmlApplicationEngine>();
    // The modules of the screens are compiled into the program, under qrc:/.
    engine_->addImportPath(QStringLiteral("qrc:/"));
    translations_.attachEngine(engine_.get());
  }
  if (!screenCores_) {
    screenCores_ = options_.screenCores ? options_.screenCores(bridge_, context_) : QVariantMap{};
  }
  engine_->setInitialProperties(*screenCores_);
  engine_->load(QUrl(kMainQml));
  for (auto* object : engine_->rootObjects()) {
    if (auto* window = qobject_cast<QQuickWindow*>(object)) window_ = window;
  }
  if (!window_) throw std::runtime_error("The main window did not load");
  window_->installEventFilter(this);
  // A window made again goes where the last one was and takes the frame's brightness.
  if (placement_) {
    applyWindowPlacement(*window_, *placement_, primaryVisibleArea());
    geometry_.watch(window_);
  }
  if (state_.initialised()) applyThemeBrightness();
  // The tab a former window showed is chosen once this one is drawn at its size.
  connect(
      window_, &QQuickWindow::frameSwapped, this,
      [this] {
        if (window_) QMetaObject::invokeMethod(window_.data(), "restoreTab");
      },
      static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  // Hidden in the tray for a moment, the window goes; showing it makes it again.
  connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
    if (!visible)
      QTimer::singleShot(kReleaseHiddenWindowAfter, this, [this] { releaseHiddenWindow(); });
  });
  tray_.setWindow(window_);
  exits_.preventClose();
}

QQuickWindow* DesktopApp::makeWindow() {
  if (!window_ && !exits_.exitStarted()) {
    try {
      loadWindow();
    } catch (const std::exception& e) {
      kWindow.severe("The main window could not be made", e.what());
    }
  }
  return window_.data();
}

void DesktopApp::releaseHiddenWindow() {
  if (!window_ || window_->isVisible() || exits_.exitStarted()) return;
  if (exits_.closing()) {
    // The close sequence still decides between the tray and the exit.
    QTimer::singleShot(kReleaseHiddenWindowAfter, this, [this] { releaseHiddenWindow(); });
    return;
  }
  QVariant view;
  QMetaObject::invokeMethod(window_.data(), "saveView", Q_RETURN_ARG(QVariant, view));
  // A script object as the function made it: read here, while its engine still lives.
  if (view.metaType() == QMetaType::fromType<QJSValue>()) view = view.value<QJSValue>().toVariant();
  state_.keepView(view.toMap());
  // Its dialogs go with the scene: whoever waits for one hears "dismissed".
  context_.dialogs()->dismissAll();
  if (const auto last = geometry_.lastNormalGeometry()) {
    placement_ = WindowPlacementPlan{last->size(), last->topLeft()};
  }
  geometry_.watch(nullptr);
  tray_.setWindow(nullptr);
  window_ = nullptr;
  // The scene, its pages, their models and pictures, and every compiled QML component.
  engine_.reset();
  QPixmapCache::clear();
#if defined(__GLIBC__)
  // The heap hands back what all that freed.
  malloc_trim(0);
#endif
}

bool DesktopApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return QObject::eventFilter(watched, event);
  // A tray host may come or go while the program runs; the settings read this.
  if (event->type() == QEvent::Show || event->type() == QEvent::FocusIn) {
    state_.setTrayAvailable(tray_.hostAvailable());
  }
  if (event->type() == QEvent::Close) {
    event->ignore();
    // Without prevent-close the window would just go: the program ends in order instead of
    // staying with no window.
    if (preventClose_) {
      exits_.handleWindowClose();
    } else {
      exits_.exitApplication();
    }
    return true;
  }
  // Control+Q quits on Linux, wherever the focus is in the window.
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->keyCombination() == kQuitKeys) {
    exits_.exitApplication();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

ExitSteps DesktopApp::exitSteps() {
  ExitSteps steps;
  steps.hideWindow = [this] {
    if (window_) window_->hide();
    return true;
  };
  // Every window made from now on has it: it holds for the program, not for one window.
  steps.setPreventClose = [this](bool on) {
    preventClose_ = on;
    return true;
  };
  steps.minimizeWindow = [this] {
    if (window_) window_->showMinimized();
    return true;
  };
  steps.removeTray = [this] {
    tray_.remove();
    return true;
  };
  steps.saveGeometry = [this](std::function<void(bool)> done) {
    geometry_.saveNow([done = std::move(done)](GeometrySaver::SaveOutcome outcome) {
      done(outcome != GeometrySaver::SaveOutcome::failed);
    });
  };
  steps.trayAvailable = [this] { return tray_.hostAvailable(); };
  steps.closingChanged = [this](bool closing) { geometry_.setSuspended(closing); };
  steps.announceExit = [this](std::function<void(bool)> sent) {
    bridge_.postToLoop([this, sent, core = core_] {
      if (!core || !core->container) {
        bridge_.postToGui([sent] { sent(true); });
        return;
      }
      asio::co_spawn(loop_.executor(), sendExitAnnouncement(core->container),
                     [this, sent](std::exception_ptr error) {
                       if (error)
                         kTray.warning("Exit announcement failed", log::exceptionText(error));
                       bridge_.postToGui([sent, ok = !error] { sent(ok); });
                     });
    });
  };
  steps.destroyWindow = [this] {
    if (window_) window_->destroy();
    return true;
  };
  steps.endProcess = [](int code) { QCoreApplication::exit(code); };
  steps.readCloseToTray = [this](std::function<void(bool)> answer) {
    bridge_.postToLoop([this, answer, core = core_] {
      bool toTray = SettingsState{}.closeToTray;
      try {
        if (core && core->container) {
          toTray = core->container->read(settingsProvider).state().closeToTray;
        } else if (core && core->persistence) {
          toTray = core->persistence->getCloseToTray();
        }
      } catch (const std::exception& e) {
        kTray.warning("Reading close_to_tray failed", e.what());
      }
      bridge_.postToGui([answer, toTray] { answer(toTray); });
    });
  };
  return steps;
}

void DesktopApp::watchExitSignals() {
  exitSignals_ = std::make_unique<asio::signal_set>(loop_.context(), SIGTERM, SIGINT, SIGHUP);
  exitSignals_->async_wait([this](const boost::system::error_code& error, int) {
    if (error) return;
    bridge_.postToGui([this] { exits_.exitApplication(); });
  });
}

DesktopApp::~DesktopApp() {
  shutDownCore();
}

int DesktopApp::exec() {
  watchExitSignals();
  loop_.start();
  loopStarted_ = true;
  startOnLoop();
  // The QML loads on this thread while the core starts on its own; a failure here is met again
  // by the window step of the start-up, which ends it.
  if (!parseStartupArguments(options_.args).startHidden) {
    try {
      loadWindow();
    } catch (const std::exception& e) {
      kWindow.warning("Loading the main window failed", e.what());
    }
  }
  const int code = QCoreApplication::exec();
  shutDownCore();
  return code;
}

void DesktopApp::startOnLoop() {
  const bool dark = desktopDark();
  auto run = [this, dark]() -> asio::awaitable<void> {
    auto core = core_;
    Startup env(*this, *core);
    env.brightness_ = dark ? "dark" : "light";
    std::shared_ptr<ProviderContainer> container;
    std::exception_ptr failure;
    try {
      container = co_await startApp(options_.args, env);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        kInit.severe("Start-up failed", e.what());
      }
      bridge_.postToGui([] { QCoreApplication::exit(1); });
      co_return;
    }
    if (!container) {
      bridge_.postToGui([] { QCoreApplication::exit(0); });
      co_return;
    }
    core->container = container;
    installCoreHooks(*container, loop_.executor());
    if (core->downloadSessions && !container->created(downloadSessionsProvider)) {
      container->override(downloadSessionsProvider, core->downloadSessions);
    }
    if (!container->created(keepAwakeProvider)) {
      container->override(keepAwakeProvider, std::make_shared<KeepAwake>(keepAwake_));
    }
    std::shared_ptr<HostPort> host = options_.makeHost ? options_.makeHost(*container) : nullptr;
    if (!host) host = std::make_shared<AbsentHost>();
    container->override(hostPortProvider, host);
    auto window = [this](bool make) -> QQuickWindow* {
      return make ? makeWindow() : window_.data();
    };
    container->override(uiPortProvider, std::shared_ptr<UiPort>(std::make_shared<QtUiPort>(
                                            bridge_, window, QPointer<AppContext>(&context_))));
    // Watching before anything reads the network state: its first computation is a change,
    // and the restart it causes is what starts the UDP listener.
    try {
      core->home = std::make_unique<HomeStartup>(loop_.executor(), *container, homeServices(core));
      core->networkWatch = core->home->restartOnNetworkChange();
    } catch (const std::exception& e) {
      kInit.severe("Discovery is not available", e.what());
    }
    ViewNotifier<ThisDevice>* device = nullptr;
    try {
      device = &container->read(thisDeviceProvider);
    } catch (const std::exception& e) {
      kInit.severe("This device is not readable", e.what());
    }
    bool welcomeDone = true;
    try {
      welcomeDone = core->persistence->getWelcomeCompleted();
    } catch (const std::exception& e) {
      kInit.warning("Reading welcome_completed failed", e.what());
    }
    bridge_.postToGui([this, container, device, host, welcomeDone] {
      setUpWelcome(!welcomeDone);
      attachRoot(container, device, host);
    });
  };
  // The coroutine refers to its closure, which must outlive it.
  startBody_ = run;
  spawnDetached(loop_.executor(), "start the application", startBody_());
}

HomeServices DesktopApp::homeServices(std::shared_ptr<Core> core) {
  HomeServices services;
  services.showErrorSnackBar = [this](std::string text) -> asio::awaitable<void> {
    // Named first: GCC 12 mishandles temporaries inside co_await.
    auto onGui =
        bridge_.onGui([this, text] { context_.snacks()->showError(QString::fromStdString(text)); });
    co_await std::move(onGui);
  };
  services.autostartSetting = [core] { return core->persistence->getAutostart(); };
  services.mdnsScanSetting = [core] { return core->persistence->getMdnsScan(); };
  services.applyAutostart = [](bool on) -> asio::awaitable<void> {
    kInit.fine(on ? "Applying autostart: on" : "Applying autostart: off");
    // The entry is a small file or registry value; it logs its own failure.
    co_await onPool([on] { return applyAutostart(on); });
  };
  services.installSleepHandler = [this](std::function<void(std::string)> handler) {
    bridge_.postToGui([this, handler] {
      sleepEvents_.setHandler([this, handler](std::string event) {
        bridge_.postToLoop([handler, event] { handler(event); });
      });
    });
  };
  services.terminateWindow = [this]() -> asio::awaitable<void> {
    // Named first: GCC 12 mishandles temporaries inside co_await.
    auto onGui = bridge_.onGui([this] { exits_.terminateWindow(); });
    co_await std::move(onGui);
  };
  services.markInitialised = [this] { bridge_.postToGui([this] { state_.setInitialised(); }); };
  services.applyThemeBrightness = [this]() -> asio::awaitable<void> {
    // Named first: GCC 12 mishandles temporaries inside co_await.
    auto onGui = bridge_.onGui([this] { applyThemeBrightness(); });
    co_await std::move(onGui);
  };
  return services;
}

bool DesktopApp::desktopDark() const {
  return options_.desktopDark ? options_.desktopDark() : theme::desktopPaletteIsDark();
}

void DesktopApp::applyThemeBrightness() {
  const bool dark = theme::Theme::instance()->dark();
  state_.setBrightness(dark ? QStringLiteral("dark") : QStringLiteral("light"));
  if (!window_) return;
  const bool applied = options_.applyFrameBrightness
                           ? options_.applyFrameBrightness(window_, dark)
                           : theme::applyWindowFrameBrightness(window_, dark);
  if (!applied) kWindow.warning("Failed to update window brightness");
}

void DesktopApp::attachRoot(std::shared_ptr<ProviderContainer> container,
                            ViewNotifier<ThisDevice>* notifier, std::shared_ptr<HostPort> host) {
  // The notifiers were read on the app loop; the mirrors subscribe there.
  if (notifier) {
    auto* mirror = bridge_.mirror<ThisDevice>(*notifier, thisDeviceVariant);
    connect(mirror, &StateMirror::valueChanged, this,
            [this, mirror] { context_.setThisDevice(mirror->value()); });
  }
  auto* server = bridge_.mirror<std::optional<RunningServer>>(
      host->serverState(),
      [](const std::optional<RunningServer>& running) { return QVariant(running.has_value()); });
  connect(server, &StateMirror::valueChanged, this,
          [this, server] { context_.setServerRunning(server->value().toBool()); });
  followSettings(*container);
  connect(&context_, &AppContext::quitRequested, this, [this] { exits_.exitApplication(); });
  context_.setCore(container);
  context_.setServerRestarter([this, container, host] {
    bridge_.postToLoop([this, container, host] {
      auto restart = [this, container, host]() -> asio::awaitable<void> {
        std::exception_ptr failure;
        try {
          co_await host->restart();
        } catch (...) {
          failure = std::current_exception();
        }
        if (failure) {
          kInit.warning("Restarting the server failed", log::exceptionText(failure));
          const QString text = QString::fromStdString(errorText(failure));
          bridge_.postToGui([this, text] { context_.snacks()->showError(text); });
          co_return;
        }
        const QString done = toQString(i18n::t().network.serverRestarted());
        bridge_.postToGui([this, done] { context_.snacks()->showMessage(done); });
        co_await container->read(scanCoordinatorProvider).quickScan(false);
      };
      asio::co_spawn(loop_.executor(), restart(), [](std::exception_ptr error) {
        if (!error) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          kInit.warning("The scan after a server restart failed", e.what());
        }
      });
    });
  });
  bridge_.registerAction<int>(
      "selectHomeTab", [](const QVariant& v) { return v.toInt(); },
      [container](int tab) {
        if (tab >= 0 && tab <= static_cast<int>(HomeTab::about)) {
          container->read(homeTabProvider).select(static_cast<HomeTab>(tab));
        }
      });
  state_.setReady();
  scheduleHomeInit();
}

void DesktopApp::followSettings(ProviderContainer& container) {
  // The theme follows the theme mode and the accent colour; the accent dialog writes through
  // the settings notifier on the app loop.
  auto& settings = container.read(settingsProvider);
  auto* theme = theme::Theme::instance();
  // "System" follows the desktop, not the window (whose brightness includes the stored mode),
  // and keeps following it while the program runs.
  auto* desktopTheme = new theme::DesktopThemeWatch(
      [this] { return desktopDark(); }, [theme](bool dark) { theme->setSystemDark(dark); }, this);
  theme->setSystemDark(desktopTheme->dark());
  // "Dynamic colour" follows the desktop's accent, also when it changes while the program runs.
  auto* desktopAccent = new DesktopAccentWatch(
      [theme](std::optional<std::uint32_t> accent) {
        theme->setPalettePrimary(accent ? std::optional<Color>(Color{*accent}) : std::nullopt);
      },
      this);
  desktopAccent->start();
  connect(theme, &theme::Theme::schemeChanged, this, &DesktopApp::applyThemeBrightness);
  theme->setAccentWriter(theme::settingsAccentWriter(loop_.executor(), settings, this));
  auto* mirror = bridge_.mirror<SettingsState>(settings, [](const SettingsState& state) {
    QVariantMap look;
    look.insert(QStringLiteral("mode"), static_cast<int>(state.themeMode));
    if (state.primaryColor) look.insert(QStringLiteral("accent"), state.primaryColor->argb);
    return QVariant(look);
  });
  auto* roots = bridge_.mirror<SettingsState>(settings, [](const SettingsState& state) {
    return QVariant(static_cast<int>(state.sharedRoots.size()));
  });
  connect(roots, &StateMirror::valueChanged, this,
          [this, roots] { state_.welcome()->setSharedFolderCount(roots->value().toInt()); });
  connect(mirror, &StateMirror::valueChanged, this, [mirror] {
    const QVariantMap look = mirror->value().toMap();
    std::optional<Color> accent;
    if (look.contains(QStringLiteral("accent")))
      accent = Color{look.value(QStringLiteral("accent")).toUInt()};
    theme::Theme::instance()->setSettings(
        static_cast<ThemeMode>(look.value(QStringLiteral("mode")).toInt()), accent);
  });
}

void DesktopApp::scheduleHomeInit() {
  auto begin = [this] {
    if (homeScheduled_) return;
    homeScheduled_ = true;
    sleepEvents_.start();
    bridge_.postToLoop([this, core = core_] {
      if (!core->home) return;
      asio::co_spawn(loop_.executor(), core->home->homeInit(), [](std::exception_ptr error) {
        if (!error) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          kInit.warning("Home start-up failed", e.what());
        }
      });
    });
  };
  // After the home page's first frame; a window kept hidden draws none, so it starts at once.
  if (window_ && window_->isVisible()) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(window_, &QQuickWindow::frameSwapped, this, [connection, begin] {
      QObject::disconnect(*connection);
      begin();
    });
  } else {
    QTimer::singleShot(0, this, begin);
  }
}

void DesktopApp::shutDownCore() {
  if (!core_) return;
  // From here on only the tear-down holds the core.
  auto core = std::move(core_);
  if (!loopStarted_) {
    exitSignals_.reset();
    return;
  }
  // Whatever this wakes resumes while the core still lives; the objects end only after the
  // loop has ended.
  auto stopWork = [this, core]() -> asio::awaitable<void> {
    if (exitSignals_) exitSignals_->cancel();
    bridge_.stopMirrors();
    core->networkWatch.reset();
    if (auto container = core->container) {
      if (container->created(serverProvider)) co_await container->read(serverProvider).stop();
      if (container->created(nearbyDevicesProvider))
        container->read(nearbyDevicesProvider).dispose();
    }
  };
  shutDownOnLoop(
      loop_, std::move(stopWork),
      [this, core = std::move(core)]() mutable {
        exitSignals_.reset();
        core->home.reset();
        core->container.reset();
        core->persistence.reset();
        core->downloadSessions.reset();
        core.reset();
      },
      kCoreStopLimit);
}

}  // namespace qv::shell
