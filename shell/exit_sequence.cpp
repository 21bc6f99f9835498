#include "shell/exit_sequence.hpp"

#include <memory>

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {
const log::Logger kTray("TrayHelper");
const log::Logger kWindow("WindowWatcher");
constexpr int kExitCode = 0;
}  // namespace

ExitSequence::ExitSequence(ExitSteps steps, QObject* parent)
    : QObject(parent), steps_(std::move(steps)) {
  cleanupLimit_.setSingleShot(true);
  cleanupLimit_.setInterval(kExitCleanupLimit);
  connect(&cleanupLimit_, &QTimer::timeout, this, [this] { finishCleanup(false); });
}

void ExitSequence::exitApplication(bool alreadyHidden) {
  if (exitStarted_) return;
  exitStarted_ = true;
  if (!alreadyHidden && !steps_.hideWindow()) kTray.warning("Failed to hide window while exiting");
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
  if (!steps_.removeTray()) cleanupFailed_ = true;
  QPointer<ExitSequence> self(this);
  // The announcement may answer at once or long after the limit; only the first end counts.
  steps_.announceExit([self](bool ok) {
    if (!self) return;
    if (!ok) self->cleanupFailed_ = true;
    self->finishCleanup(true);
  });
}

void ExitSequence::finishCleanup(bool complete) {
  if (!cleanupOpen_) return;
  cleanupOpen_ = false;
  cleanupLimit_.stop();
  if (!complete || cleanupFailed_) kTray.warning("Exit cleanup did not complete");
  destroyAndEnd();
}

void ExitSequence::destroyAndEnd() {
  if (!steps_.destroyWindow()) kTray.warning("Failed to destroy window while exiting");
  steps_.endProcess(kExitCode);
}

void ExitSequence::setClosing(bool closing) {
  closing_ = closing;
  if (steps_.closingChanged) steps_.closingChanged(closing);
}

void ExitSequence::handleWindowClose() {
  if (closing_ || exitStarted_) return;
  setClosing(true);
  const bool hidden = steps_.hideWindow();
  if (!hidden) kWindow.warning("Failed to hide window while closing");
  saveWithin("Failed to persist window dimensions while closing", [this, hidden] {
    QPointer<ExitSequence> self(this);
    steps_.readCloseToTray([self, hidden](bool toTray) {
      if (!self) return;
      // Hidden with no tray host to show the icon, the window could never come back.
      const bool stay = toTray && (!self->steps_.trayAvailable || self->steps_.trayAvailable());
      if (toTray && !stay) kWindow.info("No tray host is there: closing exits");
      if (!stay) {
        // The process ends from here; closing stays set.
        self->exitApplication(hidden);
        return;
      }
      if (!hidden && !self->steps_.minimizeWindow()) {
        kWindow.warning("Failed to minimize window after hide failure");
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
  if (!steps_.removeTray()) kTray.warning("Exit cleanup did not complete");
  destroyAndEnd();
}

}  // namespace qv::shell
