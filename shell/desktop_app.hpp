#pragma once
// The desktop program around the core: the app loop, the QML engine with the main window,
// the bridge, the start-up sequence and home start-up. The host program makes one after
// the QApplication and calls exec().

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <functional>
#include <memory>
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
inline constexpr int kStartupWindowWidth = 500;
inline constexpr int kStartupWindowHeight = 600;
// How long the core's objects may take to end on the app loop before it is stopped anyway.
inline constexpr std::chrono::seconds kCoreStopLimit{5};

struct DesktopAppOptions {
  std::vector<std::string> args;  // the program name dropped
  // The sharing host over the registry; read on the app loop once the registry exists.
  std::function<std::shared_ptr<HostPort>(ProviderContainer&)> makeHost;
  // Wires the screens' own view models to the core; runs on the GUI thread once the
  // registry exists, before the home page loads.
  std::function<void(std::shared_ptr<ProviderContainer>, QtBridge&, AppContext&)> attachScreens;
  // Whether the desktop is dark; none reads the platform palette (tests fake the desktop).
  std::function<bool()> desktopDark;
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
  QQuickWindow* window() const { return window_.data(); }
  ExitSequence& exits() { return exits_; }

 protected:
  // The window's close request goes through the exit sequence.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Core;
  class Startup;

  void startOnLoop();
  void loadWindow();  // GUI thread
  void attachRoot(std::shared_ptr<ProviderContainer> container, ViewNotifier<ThisDevice>* device,
                  std::shared_ptr<HostPort> host);    // GUI thread
  void followSettings(ProviderContainer& container);  // GUI thread
  bool desktopDark() const;                           // GUI thread
  // The window's brightness and its frame follow the theme in force.
  void applyThemeBrightness();                            // GUI thread
  void scheduleHomeInit();                                // GUI thread
  HomeServices homeServices(std::shared_ptr<Core> core);  // app loop
  void shutDownCore();
  ExitSteps exitSteps();    // GUI thread
  void watchExitSignals();  // before the loop runs

  DesktopAppOptions options_;
  AppLoop loop_;
  QtBridge bridge_;
  ShellState state_;
  TranslationProvider translations_;
  AppContext context_;
  SleepEventSource sleepEvents_;
  SystemLocaleWatch localeWatch_;
  QQmlApplicationEngine engine_;
  QPointer<QQuickWindow> window_;
  QPointer<QSystemTrayIcon> tray_;
  ExitSequence exits_;
  // SIGTERM, SIGINT and SIGHUP end the program through the exit sequence.
  std::unique_ptr<asio::signal_set> exitSignals_;
  // Made here, on the GUI thread, where its bus calls run.
  std::shared_ptr<KeepAwakeBackend> keepAwake_;
  std::shared_ptr<Core> core_;  // touched only on the app loop
  bool homeScheduled_ = false;
  bool loopStarted_ = false;
  std::function<asio::awaitable<void>()> startBody_;
};

}  // namespace qv::shell
