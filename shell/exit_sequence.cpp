#include "shell/exit_sequence.hpp"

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

void ExitSequence::handleWindowClose() {
  if (closing_ || exitStarted_) return;
  closing_ = true;
  const bool hidden = steps_.hideWindow();
  if (!hidden) kWindow.warning("Failed to hide window while closing");
  QPointer<ExitSequence> self(this);
  steps_.readCloseToTray([self, hidden](bool toTray) {
    if (!self) return;
    if (!toTray) {
      // The process ends from here; closing stays set.
      self->exitApplication(hidden);
      return;
    }
    if (!hidden && !self->steps_.minimizeWindow()) {
      kWindow.warning("Failed to minimize window after hide failure");
    }
    self->closing_ = false;
  });
}

void ExitSequence::terminateWindow() {
  if (exitStarted_) return;
  exitStarted_ = true;
  if (!steps_.removeTray()) kTray.warning("Exit cleanup did not complete");
  destroyAndEnd();
}

}  // namespace qv::shell
