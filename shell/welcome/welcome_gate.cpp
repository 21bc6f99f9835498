/*
 * Holds the flags behind the welcome and carries page requests to the window. The flag setters
 * emit only when a value really changes. A share-folder request keeps its callback under a fresh
 * ticket, and the window's answer with that ticket runs it.
 */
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
  Q_EMIT showWelcomeChanged();
}

void WelcomeGate::setCanHost(bool canHost) {
  if (canHost_ == canHost) return;
  canHost_ = canHost;
  Q_EMIT sharedFoldersChanged();
}

void WelcomeGate::setSharedFolderCount(int count) {
  if (sharedFolders_ == count) return;
  sharedFolders_ = count;
  Q_EMIT sharedFoldersChanged();
}

void WelcomeGate::completeWelcome(std::function<void(bool ok)> done) {
  if (!services_.storeCompleted) {
    done(false);
    return;
  }
  QPointer<WelcomeGate> self(this);
  // Holds the gate weakly, since the answer may come after it is gone; `done` runs either way.
  services_.storeCompleted([self, done = std::move(done)](bool ok) {
    if (!ok) kWelcome.warning("Storing the welcome's completion failed");
    if (ok && self) self->setShowWelcome(false);
    done(ok);
  });
}

void WelcomeGate::requestShareFolderPage(const QString& title, std::function<void()> closed) {
  const int ticket = nextTicket_++;
  // Stored before the emit, because a directly connected window may answer from inside it.
  pageClosed_.insert(ticket, std::move(closed));
  Q_EMIT shareFolderPageRequested(title, ticket);
  // No window took the request (none is loaded): nothing will close it.
  if (receivers(SIGNAL(shareFolderPageRequested(QString, int))) == 0) shareFolderPageClosed(ticket);
}

void WelcomeGate::shareFolderPageClosed(int ticket) {
  // Each page closes once; a second answer for it finds nothing.
  const auto closed = pageClosed_.take(ticket);
  // The entry is already removed, so the callback may itself request another page.
  if (closed) closed();
}

void WelcomeGate::showAgain() {
  Q_EMIT welcomePageRequested();
}

}  // namespace qv::shell
