/*
 * Turns two logind signals into plain event names for a single handler. The start subscribes both
 * slots on the given bus, and Qt then calls them as the signals arrive. An event that comes while
 * no handler is set is dropped, so the handler belongs in place before the start.
 */
#include "shell/sleep_events.hpp"

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {
const log::Logger kInit("Init");
constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
}  // namespace

SleepEventSource::SleepEventSource(QObject* parent) : QObject(parent) {}

bool SleepEventSource::start(QDBusConnection bus) {
  if (!bus.isConnected()) {
    kInit.info("No system bus: sleep, wake and shutdown events are not followed");
    return false;
  }
  // The slot is found by its text at run time: its name and argument type must match the
  // declaration in the class, or the connection fails.
  const bool sleep = bus.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep",
                                 this, SLOT(prepareForSleep(bool)));
  const bool shutdown = bus.connect(kLogindService, kLogindPath, kLogindManager,
                                    "PrepareForShutdown", this, SLOT(prepareForShutdown(bool)));
  if (!sleep || !shutdown) {
    kInit.info("logind is not reachable: sleep, wake and shutdown events are not followed");
  }
  return sleep && shutdown;
}

void SleepEventSource::prepareForSleep(bool sleeping) {
  if (handler_) handler_(sleeping ? "sleep" : "woke_up");
}

void SleepEventSource::prepareForShutdown(bool shuttingDown) {
  // logind says false only when a shutdown it announced was cancelled.
  if (shuttingDown && handler_) handler_("terminate_app");
}

}  // namespace qv::shell
