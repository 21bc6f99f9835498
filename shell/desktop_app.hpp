#pragma once
// The desktop program around the core: the app loop, the QML engine with the main window,
// the bridge, the start-up sequence and home start-up. The host program makes one after
// the QApplication and calls exec().

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QVariantMap>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/app_loop.hpp"
#include "shell/app_context.hpp"
#include "shell/exit_sequence.hpp"
#include "shell/host_port.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/shell_state.hpp"
#include "shell/sleep_events.hpp"
#include "shell/system_locale_watch.hpp"
#include "shell/translation_provider.hpp"
#include "shell/tray/tray_icon.hpp"
#include "shell/window_geometry.hpp"

// Kept out of this header: moc reads it, and the records' macros are not for moc.
namespace qv {
class KeepAwakeBackend;
template <class T>
class ViewNotifier;
struct ThisDevice;
}  // namespace qv

namespace qv::shell {

struct HomeServices;

inline constexpr const char* kMainQml = "qrc:/Quorvane/Shell/Main.qml";
// How long a program started hidden ("/startup") waits for a tray host before it shows its
// window: hidden with no icon anywhere, it could not be reached.
inline constexpr std::chrono::seconds kTrayHostGrace{5};
// How long the core's objects may take to end on the app loop before it is stopped anyway.
inline constexpr std::chrono::seconds kCoreStopLimit{5};
// How long the window stays hidden before the program gives back its scene and QML engine:
// past the close sequence's own steps (the geometry save, the close-to-tray decision).
inline constexpr std::chrono::milliseconds kReleaseHiddenWindowAfter{1000};

struct DesktopAppOptions {
  std::vector<std::string> args;  // the program name dropped
  // The sharing host over the registry; read on the app loop once the registry exists.
  std::function<std::shared_ptr<HostPort>(ProviderContainer&)> makeHost;
  // Makes the cores the screens are handed, as the main window's initial properties by name;
  // runs on the GUI thread just before the window loads, when the registry does not exist
  // yet (the cores follow `AppContext::coreChanged`). The window needs every one it declares.
  std::function<QVariantMap(QtBridge&, AppContext&)> screenCores;
  // Whether the desktop is dark; none reads the platform palette (tests fake the desktop).
  std::function<bool()> desktopDark;
  // Whether a tray host shows icons; none asks the window system.
  std::function<bool()> trayHostAvailable;
  // Tells the window frame the theme's brightness; false when that failed. None sets the
  // window system's property.
  std::function<bool(QWindow* window, bool dark)> applyFrameBrightness;
};

class DesktopApp : public QObject {
  Q_OBJECT
 public:
  explicit DesktopApp(DesktopAppOptions options, QObject* parent = nullptr);
  ~DesktopApp() override;

  // Runs until the program ends; answers the exit code (0 when another instance took over).
  int exec();

  QtBridge& bridge() { return bridge_; }
  ShellState& state() { return state_; }
  AppContext& context() { return context_; }
  // The main window; null before it is first made and while it was given back in the tray.
  QQuickWindow* window() const { return window_.data(); }
  // The main window, made again (hidden, where it last was, showing what it showed) when the
  // program gave it back.
  QQuickWindow* makeWindow();
  ExitSequence& exits() { return exits_; }
  TrayIcon& tray() { return tray_; }
  GeometrySaver& geometry() { return geometry_; }

 protected:
  // The window's close request goes through the exit sequence.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Core;
  class Startup;

  void startOnLoop();
  void loadWindow();  // GUI thread
  // Hidden in the tray, the window goes with its scene and the QML engine; what it showed is
  // kept in the shell's state for the next one.
  void releaseHiddenWindow();  // GUI thread
  void attachRoot(std::shared_ptr<ProviderContainer> container, ViewNotifier<ThisDevice>* device,
                  std::shared_ptr<HostPort> host);    // GUI thread
  void followSettings(ProviderContainer& container);  // GUI thread
  bool desktopDark() const;                           // GUI thread
  // The window's brightness and its frame follow the theme in force.
  void applyThemeBrightness();                            // GUI thread
  void scheduleHomeInit();                                // GUI thread
  HomeServices homeServices(std::shared_ptr<Core> core);  // app loop
  void shutDownCore();
  ExitSteps exitSteps();  // GUI thread
  // Stores the window's geometry through the preference service on the app loop.
  void writeGeometry(std::string json, std::function<void(bool)> done);  // GUI thread
  void showWhenNoTrayHost();                                             // GUI thread
  void setUpWelcome(bool show);
  TrayIcon::Hooks trayHooks();  // GUI thread
  void watchExitSignals();      // before the loop runs

  DesktopAppOptions options_;
  AppLoop loop_;
  QtBridge bridge_;
  ShellState state_;
  TranslationProvider translations_;
  AppContext context_;
  SleepEventSource sleepEvents_;
  SystemLocaleWatch localeWatch_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QPointer<QQuickWindow> window_;
  // Made once, owned by the context: every window made is handed the same.
  std::optional<QVariantMap> screenCores_;
  // Where the next window made goes: the stored placement at start, then where the last one
  // was when it was given back.
  std::optional<WindowPlacementPlan> placement_;
  ExitSequence exits_;
  TrayIcon tray_;
  GeometrySaver geometry_;
  // SIGTERM, SIGINT and SIGHUP end the program through the exit sequence.
  std::unique_ptr<asio::signal_set> exitSignals_;
  // Made here, on the GUI thread, where its bus calls run.
  std::shared_ptr<KeepAwakeBackend> keepAwake_;
  std::shared_ptr<Core> core_;  // touched only on the app loop
  bool homeScheduled_ = false;
  bool loopStarted_ = false;
  // While on, a close request of the window manager goes to the exit sequence.
  bool preventClose_ = false;
  std::function<asio::awaitable<void>()> startBody_;
};

}  // namespace qv::shell
