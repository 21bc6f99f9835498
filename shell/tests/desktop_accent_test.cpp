/*
 * Tests where the accent colour comes from, with a fake settings portal on a private bus. The
 * portal and the watch have separate named connections, so calls and signals really travel over
 * D-Bus. Each accent the watch reports is appended to a list, and the tests run the event loop
 * until the list has grown. The covered order is the portal's accent first, then the platform
 * theme's highlight, then none.
 */
#include "shell/desktop_accent.hpp"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusMessage>
#include <optional>
#include <vector>

#include "shell/tests/support/private_bus.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::PrivateBus;
using testing::qtApp;
using testing::waitUntil;

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr int kQuietMs = 200;
constexpr Argb kHighlight = 0xFF3DAEE9;

// Builds the portal's form of a colour: a structure of three doubles, each from 0 to 1, inside a
// variant. Values outside that range are passed on unchanged, which one test relies on.
QDBusVariant rgb(double r, double g, double b) {
  QDBusArgument argument;
  argument.beginStructure();
  argument << r << g << b;
  argument.endStructure();
  return QDBusVariant(QVariant::fromValue(argument));
}

// The desktop's settings portal as the watch sees it: an accent, or none ("NotFound"), and
// optionally only the old Read method.
class FakePortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  std::optional<QDBusVariant> accent;
  // When false, ReadOne answers as an unknown method, as on a portal that has just Read.
  bool readOneKnown = true;
  int calls = 0;

 public Q_SLOTS:
  QDBusVariant ReadOne(const QString& group, const QString& key) {
    ++calls;
    if (!readOneKnown) {
      // The error is the reply that is sent. The empty value returned after it is ignored by Qt.
      sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("no ReadOne"));
      return {};
    }
    return answer(group, key);
  }
  QDBusVariant Read(const QString& group, const QString& key) {
    ++calls;
    const QDBusVariant value = answer(group, key);
    // The old method wraps the value in one more variant.
    return QDBusVariant(QVariant::fromValue(value));
  }

 Q_SIGNALS:
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  QDBusVariant answer(const QString& group, const QString& key) {
    // A wrong group or key gets the same error as a missing accent, so a watch that asks for the
    // wrong setting cannot pass as one that got a colour.
    if (group != QStringLiteral("org.freedesktop.appearance") ||
        key != QStringLiteral("accent-color") || !accent) {
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                     QStringLiteral("Requested setting not found"));
      return {};
    }
    return *accent;
  }
};

// Gives each test its own bus with the fake portal already registered, so the first read of a
// watch finds a service to answer it. Without dbus-daemon the tests are skipped.
class DesktopAccentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    if (!bus_.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    portalBus_ = bus_.connect("qv-fake-portal");
    ASSERT_TRUE(portalBus_.registerService(kPortalService));
    ASSERT_TRUE(portalBus_.registerObject(
        kPortalPath, &portal_,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  }
  void TearDown() override {
    // Qt keeps named connections in a process-wide table, so they are removed by name, or they
    // would outlast the test.
    QDBusConnection::disconnectFromBus("qv-accent-watch");
    QDBusConnection::disconnectFromBus("qv-fake-portal");
  }

  // A watch on the private bus; `highlight` stands for the platform theme's.
  std::unique_ptr<DesktopAccentWatch> watch(std::optional<Argb> highlight = std::nullopt) {
    auto made = std::make_unique<DesktopAccentWatch>(
        [this](std::optional<Argb> accent) { told.push_back(accent); }, nullptr,
        [highlight] { return highlight; });
    made->start(bus_.connect("qv-accent-watch"));
    return made;
  }

  void change(const QDBusVariant& value) {
    // The signal is built by hand, which lets a test announce a value without changing what the
    // portal answers to a read.
    auto signal = QDBusMessage::createSignal(kPortalPath, kSettings, "SettingChanged");
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("accent-color")
           << QVariant::fromValue(value);
    ASSERT_TRUE(portalBus_.send(signal));
  }

  PrivateBus bus_;
  // A placeholder until the set-up assigns the real connection, as the class has no default
  // constructor.
  QDBusConnection portalBus_{QString()};
  FakePortal portal_;
  std::vector<std::optional<Argb>> told;
};

TEST_F(DesktopAccentTest, ThePortalsAccentIsUsedAndItsChangesFollowed) {
  portal_.accent = rgb(1.0, 0.5, 0.0);
  auto accent = watch(kHighlight);
  ASSERT_TRUE(waitUntil([&] { return !told.empty(); }));
  // Each part is scaled to 255 and rounded: 1.0 gives FF, 0.5 gives 127.5 and so 80, 0.0 gives 00,
  // behind a full alpha of FF.
  EXPECT_EQ(told.back(), Argb{0xFFFF8000}) << "the portal wins over the platform theme";

  change(rgb(0.0, 0.0, 1.0));
  // Waits for the second report, since the first came from the read at the start.
  ASSERT_TRUE(waitUntil([&] { return told.size() >= 2; }));
  EXPECT_EQ(told.back(), Argb{0xFF0000FF});

  // Another setting is not the accent; an accent out of range means the desktop set none.
  auto other = QDBusMessage::createSignal(kPortalPath, kSettings, "SettingChanged");
  // Same group but another key, so a watch that compared the group alone would report once too
  // often.
  other << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
        << QVariant::fromValue(QDBusVariant(1u));
  ASSERT_TRUE(portalBus_.send(other));
  change(rgb(-1.0, -1.0, -1.0));
  ASSERT_TRUE(waitUntil([&] { return told.size() >= 3; }));
  // The condition is never true, so this just runs the event loop for 200 ms. A report wrongly
  // caused by the other setting would make the count 4 by then.
  waitUntil([] { return false; }, kQuietMs);
  EXPECT_EQ(told.size(), 3u);
  EXPECT_EQ(told.back(), kHighlight) << "then the platform theme's highlight";
}

TEST_F(DesktopAccentTest, WithoutAnAccentTheHighlightOrNothing) {
  struct Case {
    const char* name;
    bool readOneKnown;
    std::optional<QDBusVariant> accent;
    std::optional<Argb> highlight;
    std::optional<Argb> expected;
  };
  // The text "#ff0000" names a colour but is not the structure of three numbers, so it counts as
  // no accent. The last row also has a highlight, which shows that an answer through Read still
  // wins over it.
  const std::vector<Case> cases = {
      {"no accent, no platform theme: none (the default indigo)", true, std::nullopt, std::nullopt,
       std::nullopt},
      {"no accent: the platform theme's highlight", true, std::nullopt, kHighlight, kHighlight},
      {"a value of another type", true, QDBusVariant(QStringLiteral("#ff0000")), std::nullopt,
       std::nullopt},
      {"an older portal answers through Read", false, rgb(0.0, 1.0, 0.0), kHighlight,
       Argb{0xFF00FF00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each row, or the wait below would end at once on the report of the row before.
    told.clear();
    // Set before the watch is made, because the watch reads the portal when it starts.
    portal_.accent = c.accent;
    portal_.readOneKnown = c.readOneKnown;
    auto accent = watch(c.highlight);
    ASSERT_TRUE(waitUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told.back(), c.expected);
    EXPECT_EQ(accent->accent(), c.expected);
    // The watch goes before its connection is dropped, and the name is then free for the next row.
    accent.reset();
    QDBusConnection::disconnectFromBus("qv-accent-watch");
  }
}

TEST(DesktopAccentNoBus, WithoutASessionBusThePlatformThemeAlone) {
  qtApp();
  std::vector<std::optional<Argb>> told;
  DesktopAccentWatch accent([&](std::optional<Argb> a) { told.push_back(a); }, nullptr,
                            [] { return std::optional<Argb>(kHighlight); });
  // No connection has this name, so the object is not connected. The report is expected before the
  // start returns, which is why the count is checked without running the event loop.
  accent.start(QDBusConnection(QStringLiteral("qv-no-such-bus")));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told.front(), kHighlight);
}

}  // namespace
}  // namespace qv::shell

#include "desktop_accent_test.moc"
