/*
 * Holds a screen saver inhibition over D-Bus for as long as one is wanted. The backend posts
 * switches to the inhibitor's thread, where `setWanted` records the wish and `sync` compares it
 * with the held cookie, sending the call that closes the gap. While an Inhibit is unanswered
 * nothing more is sent; its reply stores the cookie and runs `sync` again.
 */
#include "shell/screen_saver_keep_awake.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {

const log::Logger kLogger("KeepAwake");

QDBusMessage screenSaverCall(const char* method) {
  return QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                        kScreenSaverInterface, method);
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
  // The bus also drops a connection's inhibitions when it closes; this covers the rest.
  if (cookie_ && bus_.isConnected()) {
    QDBusMessage call = screenSaverCall("UnInhibit");
    call << *cookie_;
    bus_.call(call, QDBus::NoBlock);
  }
}

void ScreenSaverInhibitor::setWanted(bool on) {
  wanted_ = on;
  sync();
}

void ScreenSaverInhibitor::reportUnavailable(const QString& why) {
  if (reported_) return;
  reported_ = true;
  kLogger.fine("No screen saver to keep the computer awake: " + why.toStdString());
}

void ScreenSaverInhibitor::sync() {
  if (pending_) return;  // the reply calls again
  if (!wanted_ && cookie_) {
    QDBusMessage call = screenSaverCall("UnInhibit");
    call << *cookie_;
    // Dropped before sending, as no reply is awaited: the inhibition counts as released from here
    // on, and a later switch on asks for a new one.
    cookie_.reset();
    bus_.call(call, QDBus::NoBlock);
    return;
  }
  if (!wanted_ || cookie_) return;
  if (!bus_.isConnected()) {
    reportUnavailable("no session bus");
    return;
  }
  QDBusMessage call = screenSaverCall("Inhibit");
  call << QString(kInhibitApplication) << QString(kInhibitReason);
  pending_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    pending_ = false;
    QDBusPendingReply<std::uint32_t> reply = *w;
    if (reply.isError()) {
      // Tried again with the next switch on, never in a loop.
      reportUnavailable(reply.error().message());
      return;
    }
    cookie_ = reply.value();
    // Catches up with switches made during the wait. On then off leaves `wanted_` false with a
    // cookie, say 7, so UnInhibit(7) goes out; on, off, on finds both set and sends nothing.
    sync();
  });
}

ScreenSaverKeepAwakeBackend::ScreenSaverKeepAwakeBackend(QDBusConnection bus)
    : inhibitor_(new ScreenSaverInhibitor(std::move(bus))) {}

ScreenSaverKeepAwakeBackend::~ScreenSaverKeepAwakeBackend() {
  // Runs after any switch posted before it; never deleted directly from another thread.
  inhibitor_->deleteLater();
}

void ScreenSaverKeepAwakeBackend::setAwake(bool on) {
  // The lambda copies the inhibitor pointer instead of `this`, so a queued switch does not touch
  // the backend, which may be gone when it runs.
  QMetaObject::invokeMethod(
      inhibitor_, [inhibitor = inhibitor_, on] { inhibitor->setWanted(on); }, Qt::QueuedConnection);
}

}  // namespace qv::shell
