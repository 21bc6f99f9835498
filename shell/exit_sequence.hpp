#pragma once
// The one way the desktop program ends, whatever asked for it (the tray's quit entry,
// Control+Q, closing the window with "close_to_tray" off, a signal such as SIGTERM, the
// computer shutting down): hide the window, remove the tray icon and tell the other devices
// that this one leaves, both under one short limit, then destroy the window and end. A
// second request while an exit runs does nothing. Lives on the GUI thread; every step that
// reaches the platform or the core is one of `ExitSteps`.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

namespace qv::shell {

// What the tray removal and the exit announcement may take together.
inline constexpr std::chrono::milliseconds kExitCleanupLimit{400};
// What the last geometry save may add to a close or an exit.
inline constexpr std::chrono::milliseconds kCloseSaveLimit{250};

struct ExitSteps {
  // Each answers false (or throws) when it failed; the sequence logs that and goes on.
  std::function<bool()> hideWindow;
  // Turns the window manager's prevent-close on (a close request then reaches the sequence
  // instead of closing the window) or off (just before the window is destroyed).
  std::function<bool(bool on)> setPreventClose;
  std::function<bool()> removeTray;
  // Sends the exit announcement; `sent` is called on the GUI thread once it went out (or
  // failed). Never called again after the limit passed is fine.
  std::function<void(std::function<void(bool ok)> sent)> announceExit;
  std::function<bool()> destroyWindow;
  // Where the window cannot hide while the program stays in the tray.
  std::function<bool()> minimizeWindow;
  // Ends the program with the exit code.
  std::function<void(int code)> endProcess;
  // Answers the setting "close_to_tray" on the GUI thread.
  std::function<void(std::function<void(bool)> answer)> readCloseToTray;
  // Writes the window's geometry now; `done` answers on the GUI thread whether that worked.
  std::function<void(std::function<void(bool ok)> done)> saveGeometry;
  // Whether a tray host shows the icon now: without one a hidden window could not come back.
  std::function<bool()> trayAvailable;
  // A close request began or ended; moves meanwhile schedule no saves.
  std::function<void(bool closing)> closingChanged;
};

class ExitSequence : public QObject {
  Q_OBJECT
 public:
  explicit ExitSequence(ExitSteps steps, QObject* parent = nullptr);

  // Once the window is up: close requests come here from now on.
  void preventClose();
  // Later calls, also while the first still runs, do nothing.
  void exitApplication(bool alreadyHidden = false);
  // The window's close request: hide at once, then exit or stay in the tray by the setting.
  void handleWindowClose();
  // The computer shuts down and the announcement has already gone out: remove the tray,
  // destroy the window and end, without a second announcement.
  void terminateWindow();

  bool exitStarted() const { return exitStarted_; }
  bool closing() const { return closing_; }

 private:
  void finishCleanup(bool complete);
  void destroyAndEnd();
  void startCleanup();
  // Saves under its limit, then runs `then`; a failure or the limit is logged as `warning`.
  void saveWithin(const char* warning, std::function<void()> then);
  void setClosing(bool closing);

  ExitSteps steps_;
  bool exitStarted_ = false;
  bool closing_ = false;
  bool cleanupOpen_ = false;
  int pendingCleanups_ = 0;
  bool cleanupFailed_ = false;
  std::string cleanupError_;
  bool geometrySaved_ = false;
  QTimer cleanupLimit_;
};

}  // namespace qv::shell
