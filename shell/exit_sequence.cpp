#include "shell/exit_sequence.hpp"

#include <memory>

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {
const log::Logger kTray("TrayHelper");
const log::Logger kWindow("WindowWatcher");
constexpr int kExitCode = 0;

// Runs one step of the sequence; a step that throws failed like one that answers false, and
// the error is kept for the warning.
template <class Step, class... Args>
bool attempt(const Step& step, std::string& error, Args... args) {
  if (!step) return true;
  try {
    return step(args...);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  return false;
}

// A step that must not hold up the sequence: a failure is logged as `warning`.
template <class Step, class... Args>
bool guarded(const log::Logger& logger, const char* warning, const Step& step, Args... args) {
  std::string error;
  const bool ok = attempt(step, error, args...);
  if (!ok) logger.warning(warning, error);
  return ok;
}

}  // namespace

ExitSequence::ExitSequence(ExitSteps steps, QObject* parent)
    : QObject(parent), steps_(std::move(steps)) {
  cleanupLimit_.setSingleShot(true);
  cleanupLimit_.setInterval(kExitCleanupLimit);
  connect(&cleanupLimit_, &QTimer::timeout, this, [this] { finishCleanup(false); });
}

void ExitSequence::preventClose() {
  guarded(kWindow, "Failed to set prevent close", steps_.setPreventClose, true);
}

void ExitSequence::exitApplication(bool alreadyHidden) {
  if (exitStarted_) return;
  exitStarted_ = true;
  if (!alreadyHidden) guarded(kTray, "Failed to hide window while exiting", steps_.hideWindow);
  // A close has just saved; an exit from the tray or the keyboard keeps a move made moments ago.
  if (geometrySaved_) {
    startCleanup();
    return;
  }
  saveWithin("Failed to persist window dimensions while exiting", [this] { startCleanup(); });
}

void ExitSequence::saveWithin(const char* warning, std::function<void()> then) {
  geometrySaved_ = true;
  if (!steps_.saveGeometry) {
    then();
    return;
  }
  // Whichever comes first, the answer or the limit, goes on; the other is dropped.
  auto open = std::make_shared<bool>(true);
  auto finish = [this, open, warning, then](bool ok) {
    if (!*open) return;
    *open = false;
    if (!ok) kWindow.warning(warning);
    then();
  };
  QTimer::singleShot(kCloseSaveLimit, this, [finish] { finish(false); });
  QPointer<ExitSequence> self(this);
  steps_.saveGeometry([self, finish](bool ok) {
    if (self) finish(ok);
  });
}

void ExitSequence::startCleanup() {
  cleanupOpen_ = true;
  cleanupFailed_ = false;
  cleanupLimit_.start();
  cleanupError_.clear();
  if (!attempt(steps_.removeTray, cleanupError_)) cleanupFailed_ = true;
  QPointer<ExitSequence> self(this);
  // The announcement may answer at once or long after the limit; only the first end counts.
  // An answer given at once runs the rest of the exit inside the call: what that throws is
  // not the announcement's failure.
  auto answered = std::make_shared<bool>(false);
  try {
    steps_.announceExit([self, answered](bool ok) {
      *answered = true;
      if (!self) return;
      if (!ok) self->cleanupFailed_ = true;
      self->finishCleanup(true);
    });
  } catch (const std::exception& e) {
    if (*answered) throw;
    cleanupFailed_ = true;
    cleanupError_ = e.what();
    finishCleanup(true);
  }
}

void ExitSequence::finishCleanup(bool complete) {
  if (!cleanupOpen_) return;
  cleanupOpen_ = false;
  cleanupLimit_.stop();
  if (!complete || cleanupFailed_) kTray.warning("Exit cleanup did not complete", cleanupError_);
  destroyAndEnd();
}

void ExitSequence::destroyAndEnd() {
  std::string error;
  if (!attempt(steps_.setPreventClose, error, false) || !attempt(steps_.destroyWindow, error)) {
    kTray.warning("Failed to destroy window while exiting", error);
  }
  steps_.endProcess(kExitCode);
}

void ExitSequence::setClosing(bool closing) {
  closing_ = closing;
  if (steps_.closingChanged) steps_.closingChanged(closing);
}

void ExitSequence::handleWindowClose() {
  if (closing_ || exitStarted_) return;
  setClosing(true);
  const bool hidden = guarded(kWindow, "Failed to hide window while closing", steps_.hideWindow);
  saveWithin("Failed to persist window dimensions while closing", [this, hidden] {
    QPointer<ExitSequence> self(this);
    steps_.readCloseToTray([self, hidden](bool toTray) {
      if (!self) return;
      // Hidden with no tray host to show the icon, the window could never come back.
      const bool stay = toTray && (!self->steps_.trayAvailable || self->steps_.trayAvailable());
      if (toTray && !stay) kWindow.info("No tray host is there: closing exits");
      if (!stay) {
        // The process ends from here; closing stays set unless the exit itself failed.
        try {
          self->exitApplication(hidden);
        } catch (const std::exception& e) {
          kWindow.warning("Failed to close window", e.what());
          self->setClosing(false);
        }
        return;
      }
      if (!hidden) {
        guarded(kWindow, "Failed to minimize window after hide failure",
                self->steps_.minimizeWindow);
      }
      // The next close saves again.
      self->geometrySaved_ = false;
      self->setClosing(false);
    });
  });
}

void ExitSequence::terminateWindow() {
  if (exitStarted_) return;
  exitStarted_ = true;
  guarded(kTray, "Exit cleanup did not complete", steps_.removeTray);
  destroyAndEnd();
}

}  // namespace qv::shell
