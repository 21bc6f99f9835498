#include "shell/sleep_events.hpp"

#include <QDBusConnection>

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {
const log::Logger kInit("Init");
constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
}  // namespace

SleepEventSource::SleepEventSource(QObject* parent) : QObject(parent) {}

bool SleepEventSource::start() {
  auto bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    kInit.info("No system bus: sleep and wake events are not followed");
    return false;
  }
  const bool connected = bus.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep",
                                     this, SLOT(prepareForSleep(bool)));
  if (!connected) kInit.info("logind is not reachable: sleep and wake events are not followed");
  return connected;
}

void SleepEventSource::prepareForSleep(bool sleeping) {
  if (handler_) handler_(sleeping ? "sleep" : "woke_up");
}

}  // namespace qv::shell
