#include "shell/screen_saver_keep_awake.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "platform/logger/logger.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

constexpr int kDaemonStartMs = 5000;
constexpr int kQuietMs = 200;

// A bus of the test's own: no service files, so nothing is started on demand.
constexpr const char* kBusConfig =
    "<!DOCTYPE busconfig PUBLIC\n"
    " \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

class PrivateBus {
 public:
  PrivateBus() {
    if (!folder_.isValid()) return;
    QFile config(folder_.filePath("bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(kBusConfig);
    config.close();
    daemon_.start("dbus-daemon",
                  {"--nofork", "--print-address=1", "--config-file=" + config.fileName()});
    if (!daemon_.waitForStarted(kDaemonStartMs)) return;
    while (address_.isEmpty() && daemon_.waitForReadyRead(kDaemonStartMs)) {
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  bool ok() const { return !address_.isEmpty(); }
  QDBusConnection connect(const QString& name) const {
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QTemporaryDir folder_;
  QProcess daemon_;
  QString address_;
};

class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  std::vector<std::pair<QString, QString>> inhibits;
  std::vector<uint> released;
  uint nextCookie = 40;

 public slots:
  uint Inhibit(const QString& application, const QString& reason) {
    inhibits.emplace_back(application, reason);
    return ++nextCookie;
  }
  void UnInhibit(uint cookie) { released.push_back(cookie); }
};

// Debug lines of the logger "KeepAwake" while it lives.
class KeepAwakeLines {
 public:
  KeepAwakeLines() : level_(log::rootLevel()) {
    log::setRootLevel(log::Level::all);
    sink_ = log::addSink([this](const log::Record& record) {
      if (record.loggerName == "KeepAwake") lines.push_back(record.message);
    });
  }
  ~KeepAwakeLines() {
    log::removeSink(sink_);
    log::setRootLevel(level_);
  }
  std::vector<std::string> lines;

 private:
  log::Level level_;
  int sink_ = -1;
};

void settle() {
  waitUntil([] { return false; }, kQuietMs);
}

struct ScreenSaverFixture : ::testing::Test {
  ScreenSaverFixture() {
    qtApp();
    if (!bus.ok()) return;
    service = bus.connect("qv-screen-saver");
    service.registerObject(kScreenSaverPath, &screenSaver, QDBusConnection::ExportAllSlots);
    service.registerService(kScreenSaverService);
  }
  ~ScreenSaverFixture() override {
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
  ASSERT_TRUE(waitUntil([&] { return screenSaver.released.size() == 1; }));
  EXPECT_EQ(screenSaver.inhibits.size(), 1u);
  EXPECT_EQ(screenSaver.released[0], screenSaver.nextCookie);
  EXPECT_FALSE(backend->inhibitor()->held());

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
    KeepAwakeLines lines;
    auto connection = c.address.isEmpty()
                          ? bus.connect("qv-keep-awake")
                          : QDBusConnection::connectToBus(c.address, "qv-keep-awake-none");
    auto backend = std::make_shared<ScreenSaverKeepAwakeBackend>(connection);
    KeepAwake awake(backend);
    for (int i = 0; i < 3; ++i) {
      awake.acquire();
      settle();
      awake.release();
      settle();
    }
    EXPECT_FALSE(backend->inhibitor()->held());
    EXPECT_TRUE(screenSaver.inhibits.empty());
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_NE(lines.lines[0].find("No screen saver"), std::string::npos) << lines.lines[0];
    QDBusConnection::disconnectFromBus("qv-keep-awake");
    QDBusConnection::disconnectFromBus("qv-keep-awake-none");
  }
}

}  // namespace
}  // namespace qv::shell

#include "screen_saver_keep_awake_test.moc"
