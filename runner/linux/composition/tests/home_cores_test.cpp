// The main window hands its screens the cores it is made with: the devices list, the pair
// dialog, the Recent page, the devices tab and the settings tab all reach the scripted cores of
// the test, and a window made without them is refused rather than reaching some other core.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <boost/asio/io_context.hpp>

#include "screens/devices/tests/support/fake_devices_core.hpp"
#include "screens/pairing/paired_devices_controller.hpp"
#include "screens/recent/tests/support/recent_fixtures.hpp"
#include "screens/settings/tests/support/fake_settings_core.hpp"
#include "shell/app_context.hpp"
#include "shell/desktop_app.hpp"
#include "shell/qml_modules.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

FavoriteDevice trusted(std::string id) {
  FavoriteDevice device;
  device.id = id;
  device.fingerprint = "fp-" + id;
  device.ip = "192.168.1.20";
  device.alias = "Trusted " + id;
  device.deviceType = DeviceType::windows;
  device.pairId = "pair-" + id;
  return device;
}

QQuickItem* findItem(QQuickItem* in, const QString& name) {
  if (in->objectName() == name) return in;
  for (QQuickItem* child : in->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

class HomeCoresTest : public ::testing::Test {
 protected:
  HomeCoresTest() {
    static const bool styled = (QQuickStyle::setStyle(QStringLiteral("Material")), true);
    (void)styled;
    state.setReady();
    AppContext::install(&context);
    engine.addImportPath(QStringLiteral("qrc:/"));
    texts.attachEngine(&engine);
  }
  ~HomeCoresTest() override { window.reset(); }

  QVariantMap cores() {
    return {{QStringLiteral("devicesCore"), QVariant::fromValue<QObject*>(&devices)},
            {QStringLiteral("recentCore"), QVariant::fromValue<QObject*>(&recent)},
            {QStringLiteral("pairedDevices"), QVariant::fromValue<QObject*>(&paired)},
            {QStringLiteral("settingsCore"), QVariant::fromValue<QObject*>(&settings)},
            {QStringLiteral("welcomeGate"), QVariant::fromValue<QObject*>(state.welcome())}};
  }
  QQuickWindow* make(const QVariantMap& properties) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(kMainQml)));
    window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties)));
    lastErrors = component.errorString();
    return window.get();
  }
  QQuickItem* item(const char* name) {
    QQuickItem* found = findItem(window->contentItem(), QString::fromLatin1(name));
    if (!found) found = findItem(window->property("overlay").value<QQuickItem*>(), name);
    return found;
  }
  QObject* modelOf(const char* page) {
    QQuickItem* shown = item(page);
    return shown ? shown->property("pageModel").value<QObject*>() : nullptr;
  }

  bool started_ = (qtApp(), true);
  // The bridge's calls are never run: only the scripted cores answer.
  boost::asio::io_context io;
  QtBridge bridge{io.get_executor()};
  ShellState state;
  TranslationProvider texts;
  AppContext context{state, texts, &bridge};
  screens::testing::FakeCore devices;
  screens::testing::FakeRecentCore recent;
  screens::PairedDevicesController paired{{}};
  screens::testing::FakeSettingsCore settings;
  QQmlApplicationEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QString lastErrors;
};

TEST_F(HomeCoresTest, EveryScreenReachesTheCoresTheWindowIsHanded) {
  screens::DevicesSnapshot nearby;
  Device peer;
  peer.fingerprint = "fp-near";
  peer.ip = "10.0.0.2";
  peer.alias = "Study";
  peer.deviceType = DeviceType::windows;
  nearby.nearby.devices.insert_or_assign(peer.ip, peer);
  devices.set(nearby);
  recent.set({screens::testing::localEntry("one"), screens::testing::localEntry("two")});
  paired.setDevices({trusted("a")});
  settings.edit().historyEmpty = false;
  settings.changeSettings([](SettingsState& state) { state.deviceName = "Handed desk"; });

  ASSERT_TRUE(make(cores())) << lastErrors.toStdString();
  window->resize(420, 700);
  window->show();
  ASSERT_TRUE(waitUntil([&] { return item("homeShell") != nullptr; }));

  // Each page shows its own core's state, and no other.
  EXPECT_TRUE(item("device_fp-near"));
  QObject* recentModel = modelOf("recentPage");
  ASSERT_TRUE(recentModel);
  auto* rows = recentModel->property("entries").value<QAbstractItemModel*>();
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rowCount(), 2);
  EXPECT_EQ(recentModel->property("devices").value<QObject*>(), &devices);
  QQuickItem* tab = item("devicesPage");
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->property("controller").value<QObject*>(), &paired);
  EXPECT_TRUE(item("trustedDevice_fp-a"));
  // The settings tab's rows are the handed core's, and a change goes to it.
  QQuickItem* settingsTab = item("settingsTab");
  ASSERT_TRUE(settingsTab);
  auto* settingsModel = settingsTab->property("model").value<QObject*>();
  ASSERT_TRUE(settingsModel);
  EXPECT_EQ(settingsModel->property("deviceName").toString(), "Handed desk");
  // Clearing asks first; the answer is given through the question itself, so that it closes.
  QMetaObject::invokeMethod(settingsModel, "clearHistory");
  QQuickItem* yes = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (yes = item("confirmButton")) != nullptr; }));
  QMetaObject::invokeMethod(yes, "clicked");
  EXPECT_TRUE(waitUntil([&] { return !settings.calls.empty(); }));
  EXPECT_EQ(settings.calls, std::vector<std::string>{"clear history"});

  // The floating button of the devices tab opens the pair dialog over the same core: it scans
  // as it opens and lists that core's unpaired device.
  QObject* layout = item("homeShell")->property("layout").value<QObject*>();
  QMetaObject::invokeMethod(layout, "setHomeTab", Q_ARG(int, 2));
  QQuickItem* fab = item("fab");
  ASSERT_TRUE(fab);
  ASSERT_TRUE(waitUntil([&] { return fab->isVisible(); }));
  QMetaObject::invokeMethod(fab, "clicked");
  ASSERT_TRUE(waitUntil([&] { return !devices.calls.empty(); }));
  EXPECT_EQ(devices.calls.front().what, "scan");
  EXPECT_TRUE(waitUntil([&] { return item("candidate_fp-near") != nullptr; }));
}

TEST_F(HomeCoresTest, AWindowWithoutItsCoresIsRefused) {
  for (const char* missing :
       {"devicesCore", "recentCore", "pairedDevices", "settingsCore", "welcomeGate"}) {
    QVariantMap partial = cores();
    partial.remove(QString::fromLatin1(missing));
    EXPECT_FALSE(make(partial)) << missing;
    EXPECT_TRUE(lastErrors.contains(QString::fromLatin1(missing))) << lastErrors.toStdString();
  }
}

}  // namespace
}  // namespace qv::shell
