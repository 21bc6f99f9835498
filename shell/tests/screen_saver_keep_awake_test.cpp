/*
 * Runs the keep-awake backend against a fake screen saver service on a private D-Bus. The fixture
 * publishes the fake on one connection and the tests give the backend another, so calls and
 * cookies cross the bus and arrive some time after the switch that caused them. Tests therefore
 * poll with `waitUntil` for what should happen, and let `settle` pass before checking that
 * something did not.
 */
#include "shell/screen_saver_keep_awake.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "platform/logger/logger.hpp"
#include "shell/tests/support/log_lines.hpp"
#include "shell/tests/support/private_bus.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::LogLines;
using testing::PrivateBus;
using testing::qtApp;
using testing::waitUntil;

constexpr int kQuietMs = 200;

// Records the calls it gets. The class info sets the interface name its exported slots appear
// under; without it Qt would derive one from the class name, and calls to the screen saver
// interface would not find them.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  std::vector<std::pair<QString, QString>> inhibits;
  std::vector<uint> released;
  uint nextCookie = 40;

 public Q_SLOTS:
  uint Inhibit(const QString& application, const QString& reason) {
    inhibits.emplace_back(application, reason);
    // The first cookie is 41, and `nextCookie` stays equal to the one handed out last, which the
    // tests compare with.
    return ++nextCookie;
  }
  void UnInhibit(uint cookie) { released.push_back(cookie); }
};

// The condition never holds, so this waits the full time, giving an unwanted call the chance to
// show up.
void settle() {
  waitUntil([] { return false; }, kQuietMs);
}

struct ScreenSaverFixture : ::testing::Test {
  ScreenSaverFixture() {
    qtApp();
    // Without a bus nothing is registered and `service` stays unconnected. The tests decide what
    // that means: two skip, and the last still runs its case that needs no bus.
    if (!bus.ok()) return;
    service = bus.connect("qv-screen-saver");
    // The object goes up before the name is claimed, so whoever sees the name also finds the
    // object.
    service.registerObject(kScreenSaverPath, &screenSaver, QDBusConnection::ExportAllSlots);
    service.registerService(kScreenSaverService);
  }
  ~ScreenSaverFixture() override {
    // Qt keeps named connections process-wide until they are removed, and the next test uses the
    // same names with a bus of its own.
    QDBusConnection::disconnectFromBus("qv-screen-saver");
    QDBusConnection::disconnectFromBus("qv-keep-awake");
  }

  PrivateBus bus;
  FakeScreenSaver screenSaver;
  QDBusConnection service{QString()};
};

TEST_F(ScreenSaverFixture, HoldersShareOneInhibitionReleasedWithItsCookie) {
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
  auto backend = std::make_shared<ScreenSaverKeepAwakeBackend>(bus.connect("qv-keep-awake"));
  KeepAwake awake(backend);
  awake.acquire();
  awake.acquire();
  // `held` turns true only when the cookie has come back, so it has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return backend->inhibitor()->held(); }));
  ASSERT_EQ(screenSaver.inhibits.size(), 1u);
  EXPECT_EQ(screenSaver.inhibits[0].first, "Quorvane");
  EXPECT_FALSE(screenSaver.inhibits[0].second.isEmpty());

  awake.release();  // the other holder still needs the computer awake
  settle();
  EXPECT_TRUE(screenSaver.released.empty());
  EXPECT_TRUE(backend->inhibitor()->held());

  awake.release();
  ASSERT_TRUE(waitUntil([&] { return !screenSaver.released.empty(); }));
  EXPECT_EQ(screenSaver.released, std::vector<uint>{screenSaver.nextCookie});
  EXPECT_FALSE(backend->inhibitor()->held());
}

TEST_F(ScreenSaverFixture, ASwitchOffBeforeTheCookieArrivesReleasesItWhenItComes) {
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
  auto backend = std::make_shared<ScreenSaverKeepAwakeBackend>(bus.connect("qv-keep-awake"));
  KeepAwake awake(backend);
  awake.acquire();
  awake.release();  // both switches run before the bus answers the first
  // The inhibition still reaches the service, so its cookie 41 has to be given back although
  // nobody holds by then.
  ASSERT_TRUE(waitUntil([&] { return screenSaver.released.size() == 1; }));
  EXPECT_EQ(screenSaver.inhibits.size(), 1u);
  EXPECT_EQ(screenSaver.released[0], screenSaver.nextCookie);
  EXPECT_FALSE(backend->inhibitor()->held());

  // The late release must leave the backend usable: a new holder gets a second inhibition with its
  // own cookie.
  awake.acquire();
  ASSERT_TRUE(waitUntil([&] { return backend->inhibitor()->held(); }));
  EXPECT_EQ(screenSaver.inhibits.size(), 2u);
  awake.release();
  ASSERT_TRUE(waitUntil([&] { return screenSaver.released.size() == 2; }));
}

TEST_F(ScreenSaverFixture, WithoutAScreenSaverOrABusItDoesNothingAndSaysSoOnce) {
  struct Case {
    const char* what;
    bool serviceGone;
    QString address;  // empty: the private bus
  };
  const std::vector<Case> cases{
      {"no screen saver on the bus", true, {}},
      {"no bus at all", false, "unix:path=/nonexistent/qv-no-bus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.address.isEmpty() && !bus.ok()) continue;
    if (c.serviceGone) service.unregisterService(kScreenSaverService);
    LogLines lines("KeepAwake");
    auto connection = c.address.isEmpty()
                          ? bus.connect("qv-keep-awake")
                          : QDBusConnection::connectToBus(c.address, "qv-keep-awake-none");
    auto backend = std::make_shared<ScreenSaverKeepAwakeBackend>(connection);
    KeepAwake awake(backend);
    // Each round tries to inhibit anew and fails, yet the three rounds together may log just one
    // line.
    for (int i = 0; i < 3; ++i) {
      awake.acquire();
      settle();
      awake.release();
      settle();
    }
    EXPECT_FALSE(backend->inhibitor()->held());
    EXPECT_TRUE(screenSaver.inhibits.empty());
    ASSERT_EQ(lines.lines().size(), 1u);
    EXPECT_NE(lines.lines()[0].find("No screen saver"), std::string::npos) << lines.lines()[0];
    QDBusConnection::disconnectFromBus("qv-keep-awake");
    QDBusConnection::disconnectFromBus("qv-keep-awake-none");
  }
}

}  // namespace
}  // namespace qv::shell

#include "screen_saver_keep_awake_test.moc"
