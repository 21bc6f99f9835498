/*
 * Sends logind's signals over a private bus and checks the texts the event source passes to its
 * handler. The handler is set and the source started before anything is sent, because a D-Bus
 * signal reaches only those already listening.
 */
#include "shell/sleep_events.hpp"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <string>
#include <vector>

#include "shell/tests/support/private_bus.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::PrivateBus;
using testing::qtApp;
using testing::waitUntil;

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr int kQuietMs = 200;

TEST(SleepEvents, LogindsSignalsBecomeTheEventTexts) {
  qtApp();
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
  auto logind = bus.connect("qv-logind");
  // Takes logind's name on the private bus, so the signals come from the owner of that name.
  ASSERT_TRUE(logind.registerService(kLogindService));

  SleepEventSource source;
  std::vector<std::string> events;
  source.setHandler([&](std::string event) { events.push_back(std::move(event)); });
  ASSERT_TRUE(source.start(bus.connect("qv-sleep-events")));

  struct Case {
    const char* signal;
    bool argument;
  };
  // A cancelled shutdown (false) is no event.
  const Case sent[] = {{"PrepareForSleep", true},
                       {"PrepareForSleep", false},
                       {"PrepareForShutdown", false},
                       {"PrepareForShutdown", true}};
  for (const auto& c : sent) {
    auto message = QDBusMessage::createSignal(kLogindPath, kLogindManager, c.signal);
    message << c.argument;
    ASSERT_TRUE(logind.send(message));
  }
  // Four signals give three texts. The cancelled shutdown is sent before the real one, so an event
  // made from it would stand between "woke_up" and "terminate_app".
  const std::vector<std::string> expected{"sleep", "woke_up", "terminate_app"};
  EXPECT_TRUE(waitUntil([&] { return events.size() >= expected.size(); }));
  // The wait above ends at the third event; this one gives a surplus event time to arrive.
  waitUntil([] { return false; }, kQuietMs);
  EXPECT_EQ(events, expected);
  QDBusConnection::disconnectFromBus("qv-sleep-events");
  QDBusConnection::disconnectFromBus("qv-logind");
}

}  // namespace
}  // namespace qv::shell
