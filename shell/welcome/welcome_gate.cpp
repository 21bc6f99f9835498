#include "shell/welcome/welcome_gate.hpp"

#include <QPointer>

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {
const log::Logger kWelcome("WelcomeGate");
}

WelcomeGate::WelcomeGate(QObject* parent) : QObject(parent) {}

void WelcomeGate::setShowWelcome(bool show) {
  if (showWelcome_ == show) return;
  showWelcome_ = show;
  emit showWelcomeChanged();
}

void WelcomeGate::setCanHost(bool canHost) {
  if (canHost_ == canHost) return;
  canHost_ = canHost;
  emit sharedFoldersChanged();
}

void WelcomeGate::setSharedFolderCount(int count) {
  if (sharedFolders_ == count) return;
  sharedFolders_ = count;
  emit sharedFoldersChanged();
}

void WelcomeGate::completeWelcome(std::function<void(bool ok)> done) {
  if (!services_.storeCompleted) {
    done(false);
    return;
  }
  QPointer<WelcomeGate> self(this);
  services_.storeCompleted([self, done = std::move(done)](bool ok) {
    if (!ok) kWelcome.warning("Storing the welcome's completion failed");
    if (ok && self) self->setShowWelcome(false);
    done(ok);
  });
}

}  // namespace qv::shell
