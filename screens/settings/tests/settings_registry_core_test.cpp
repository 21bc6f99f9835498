// The settings screens over a complete app core: the folder dialog they open is the UI
// port's (the program's one way to ask for a path), what it answers is shared through the
// shared roots' rules, a reset leaves a paired computer nothing to talk to, and a new name
// and port saved through the page reach another computer. Two cores talk over loopback TLS,
// or across network namespaces the test makes.

#include "screens/settings/settings_registry_core.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "client/file_source.hpp"
#include "client/tests/support/app_core.hpp"
#include "discovery/discovery_environment.hpp"
#include "discovery/multicast_service.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/nearby_devices_port.hpp"
#include "platform/netns_testing/namespace_process.hpp"
#include "platform/netns_testing/netns_lan.hpp"
#include "platform/prefs/app_folders.hpp"
#include "platform/prefs/preference_store.hpp"
#include "records/device_identity.hpp"
#include "records/network_log.hpp"
#include "records/persistence_service.hpp"
#include "records/settings_notifier.hpp"
#include "screens/settings/settings_page_model.hpp"
#include "screens/settings/shared_folders_model.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/tests/support/qt_app.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using qv::shell::testing::qtApp;
using qv::shell::testing::waitUntil;
using qv::testing::AppCore;

// The settings core of one app core, as the program makes it, with the card over it.
struct SettingsOver {
  explicit SettingsOver(AppCore& core)
      : core(core),
        bridge(core.loop.executor()),
        // The app core outlives this; the settings core only reads it while it lives.
        container(&core.container, [](ProviderContainer*) {}),
        settings(bridge, container),
        card(&settings, nullptr),
        tester(&card, QAbstractItemModelTester::FailureReportingMode::Fatal) {}
  ~SettingsOver() {
    core.sync([this] {
      bridge.stopMirrors();
      return 0;
    });
  }

  QStringList folderNames() const {
    QStringList names;
    for (int row = 0; row < card.rowCount(); ++row)
      names << card.data(card.index(row), SharedFoldersModel::DisplayNameRole).toString();
    return names;
  }

  AppCore& core;
  shell::QtBridge bridge;
  std::shared_ptr<ProviderContainer> container;
  RegistrySettingsCore settings;
  SharedFoldersModel card;
  QAbstractItemModelTester tester;
};

TEST(SettingsOverACore, TheFolderDialogIsTheUiPortsAndItsAnswerIsSharedOnce) {
  qtApp();
  AppCore a{"Desk"};
  const fs::path photos = a.home / "Photos";
  fs::create_directories(photos);
  SettingsOver screen(a);
  QStringList errors;
  QObject::connect(&screen.card, &SharedFoldersModel::errorSnackRequested,
                   [&](const QString& text) { errors << text; });

  // A cancelled dialog changes nothing.
  a.ui->queueFolder(std::nullopt);
  screen.card.add();
  ASSERT_TRUE(waitUntil([&] { return a.ui->countOf("pickFolder") == 1; }));

  a.ui->queueFolder(photos.string());
  screen.card.add();
  ASSERT_TRUE(waitUntil([&] { return screen.card.rowCount() == 1; }));
  EXPECT_EQ(screen.folderNames(), QStringList{"Photos"});
  // The same folder written with a final slash is the folder already shared.
  a.ui->queueFolder(photos.string() + "/");
  screen.card.add();
  ASSERT_TRUE(waitUntil([&] { return a.ui->countOf("pickFolder") == 3; }));
  // The program's own data folder is refused with a message, the list unchanged.
  fs::create_directories(applicationSupportFolder());
  a.ui->queueFolder(applicationSupportFolder().string());
  screen.card.add();
  ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
  const auto refused = i18n::t().settings.dataFolderRefused();
  EXPECT_EQ(errors,
            QStringList{QString::fromUtf8(refused.data(), static_cast<qsizetype>(refused.size()))});

  EXPECT_EQ(a.ui->countOf("pickFolder"), 4);
  EXPECT_EQ(screen.folderNames(), QStringList{"Photos"});
  const auto roots = a.sync([&] { return a.container.read(settingsProvider).state().sharedRoots; });
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].localPath, photos.string());
  // The accept button reads the translated word.
  for (const auto& call : a.ui->calls()) {
    if (call.kind == "pickFolder") {
      EXPECT_EQ(call.text, i18n::t().common.select());
    }
  }
}

// Right after a reset the paired computer is refused, the stored preferences and the private
// key are gone, and nothing written afterwards brings them back.
TEST(SettingsOverACore, AfterAResetAPairedComputerIsRefusedAndNothingIsLeft) {
  qtApp();
  AppCore a{"Desk"};
  AppCore b{"Laptop"};
  const fs::path share = a.home / "share";
  fs::create_directories(share);
  std::ofstream(share / "a.txt") << "hello";
  const std::string rootId = a.shareFolder(share);
  a.startServer();
  b.startServer();
  b.ui->queuePairConfirm(true);
  a.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  auto opened = b.onLoop(openPeerSource(b.container, a.asDevice()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(b.onLoop(opened->source->listFolder(rootId, "", nullptr)).entries.size(), 1u);

  SettingsOver screen(a);
  const auto credentials =
      a.sync([&] { return a.container.read(persistenceProvider).credentials(); });
  ASSERT_TRUE(credentials);
  ASSERT_TRUE(credentials->read(kPrivateKeyEntry));
  std::optional<Failure> outcome;
  QSignalSpy quit(&screen.settings, &RegistrySettingsCore::quitRequested);
  screen.settings.resetEverything([&](Failure failure) { outcome = std::move(failure); });
  // Success ends the program through its exit sequence and answers nothing here; the key
  // goes last.
  ASSERT_TRUE(
      waitUntil([&] { return a.sync([&] { return !credentials->read(kPrivateKeyEntry); }); }));
  ASSERT_TRUE(waitUntil([&] { return quit.count() == 1; }));
  EXPECT_FALSE(outcome);

  EXPECT_ANY_THROW(b.onLoop(opened->source->listFolder(rootId, "", nullptr)));
  const fs::path file = a.home / FilePreferenceStore::kFileName;
  EXPECT_TRUE(FilePreferenceStore::open(file)->values().empty());
  // Whatever is written before the program ends stores nothing.
  a.onLoop(a.container.read(settingsProvider).setAlias("Again"));
  EXPECT_TRUE(FilePreferenceStore::open(file)->values().empty());
}

// A change asked for while the program ends finds no core and says so in the shown language.
TEST(SettingsOverACore, AChangeAfterTheCoreIsGoneSaysTheAppIsClosing) {
  qtApp();
  AppCore a{"Desk"};
  shell::QtBridge bridge(a.loop.executor());
  auto container = std::shared_ptr<ProviderContainer>(&a.container, [](ProviderContainer*) {});
  RegistrySettingsCore settings(bridge, container);
  container.reset();
  std::optional<Failure> outcome;
  settings.setSwitch(SettingSwitch::showHiddenFiles, true,
                     [&](Failure failure) { outcome = std::move(failure); });
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->value_or(QString()).toStdString(), i18n::t().common.appClosing());
}

// The other computer: a whole core without screens in a namespace of its own, printing what
// it lists as JSON lines.
constexpr const char* kPeerProgram = QV_BINARY_DIR "/discovery/qv_discovery_net_host";
constexpr const char* kSubnet = "10.84.0";
// The peer serves and listens for announcements on the default port.
constexpr int kOldPort = 41288;
constexpr int kNewPort = 41999;
// Start-up makes a 2048-bit key, which may take a while on a loaded machine.
constexpr auto kStartLimit = 30s;
// A restart, the listener's restart, one announcement and one hello.
constexpr auto kSeenLimit = 10s;

// The test's thread in one of its namespaces, back in its own one at the end.
class InNamespace {
 public:
  explicit InNamespace(const std::string& name)
      : own_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)),
        entered_(own_ >= 0 && qv::testing::enterNetworkNamespace(name)) {}
  ~InNamespace() {
    if (entered_) ::setns(own_, CLONE_NEWNET);
    if (own_ >= 0) ::close(own_);
  }
  bool entered() const { return entered_; }

 private:
  int own_;
  bool entered_;
};

bool accepts(const std::string& host, int port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect({asio::ip::make_address(host), static_cast<unsigned short>(port)}, error);
  return !error;
}

// Whether a "devices" line lists `fingerprint` at ip:port under `alias`.
bool lists(const std::string& line, const std::string& fingerprint, const std::string& ip, int port,
           const std::string& alias) {
  boost::system::error_code error;
  const auto value = json::parse(line, error);
  if (error || !value.is_object()) return false;
  const auto& event = value.as_object();
  const auto* kind = event.if_contains("event");
  if (!kind || *kind != "devices") return false;
  for (const auto& item : event.at("devices").as_array()) {
    const auto& device = item.as_object();
    if (device.at("fingerprint").as_string() == fingerprint && device.at("ip").as_string() == ip &&
        device.at("port").to_number<int>() == port && device.at("alias").as_string() == alias) {
      return true;
    }
  }
  return false;
}

// A new name and a new port saved through the settings page move the server, and another
// computer hears each change announced and reaches this one under it; a second name given
// at once reaches it too, though the peer's hello reuse still holds this computer's last
// answer. The announcements go to the group's own port, which the dialog keeps where the
// peer listens.
TEST(SettingsOverACore, ANameAndPortSavedOnThePageReachAnotherComputer) {
  if (!qv::testing::namespacesAvailable()) GTEST_SKIP() << "needs root and ip netns";
  qtApp();
  qv::testing::NetnsLan lan("qvsnp", kSubnet, 2, 11);
  ASSERT_TRUE(lan.ok()) << "cannot make the test's network namespaces";
  const fs::path work =
      fs::temp_directory_path() / ("qv_settings_peer_" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  qv::testing::NamespaceProcess peer(lan.host(1), kPeerProgram,
                                     {(work / "Birch").string(), "Birch"},
                                     (work / "Birch.err").string());
  ASSERT_TRUE(peer.waitForLine([](const std::string& l) { return l.find("\"ready\"") != l.npos; },
                               kStartLimit));

  // This core and the threads it starts live in the first namespace.
  InNamespace here(lan.host(0));
  ASSERT_TRUE(here.entered());
  {
    AppCore a{"Desk"};
    a.sync([&] {
      a.container.override(discoveryExecutorProvider, std::make_shared<DiscoveryExecutor>(
                                                          DiscoveryExecutor{a.loop.executor()}));
      // The host's routes list the peers that say hello, as the program wires them.
      a.container.override(nearbyDevicesPortProvider, makeNearbyDevicesPort(a.container));
      return 0;
    });
    a.startServer(kOldPort);
    auto& nearby = *a.sync([&] { return &a.container.read(nearbyDevicesProvider); });
    const std::string ip = lan.address(0);
    auto seen = [&](int port, const std::string& alias, std::size_t from) {
      return peer.waitForLine(
          [&](const std::string& l) { return lists(l, a.fingerprint(), ip, port, alias); },
          kSeenLimit, from);
    };

    SettingsOver screen(a);
    SettingsPageModel page(&screen.settings, nullptr);
    QStringList errors;
    QObject::connect(&page, &SettingsPageModel::errorSnackRequested,
                     [&](const QString& text) { errors << text; });
    ASSERT_TRUE(waitUntil([&] { return page.deviceName() == "Desk"; }));

    // The first announcement comes with the new name: the peer never hears the old one.
    std::size_t mark = peer.lineCount();
    page.submitDeviceName("Studio");
    EXPECT_TRUE(seen(kOldPort, "Studio", mark));
    for (const auto& line : peer.lines()) {
      EXPECT_FALSE(lists(line, a.fingerprint(), ip, kOldPort, "Desk")) << line;
    }
    ASSERT_TRUE(waitUntil([&] { return !page.applying(); }));

    // Renamed again at once, while the peer's last hello to this computer is still fresh.
    mark = peer.lineCount();
    page.submitDeviceName("Loft");
    EXPECT_TRUE(seen(kOldPort, "Loft", mark));
    ASSERT_TRUE(waitUntil([&] { return !page.applying(); }));

    mark = peer.lineCount();
    QVariantMap form = page.networkForm();
    form["port"] = QString::number(kNewPort);
    form["multicast"] = QString("%1:%2").arg(kDefaultMulticastGroup).arg(kOldPort);
    EXPECT_EQ(page.saveNetwork(form), QString());
    EXPECT_TRUE(seen(kNewPort, "Loft", mark));
    ASSERT_TRUE(waitUntil([&] { return !page.applying() && page.port() == kNewPort; }));
    EXPECT_EQ(errors, QStringList{});
    EXPECT_TRUE(accepts(ip, kNewPort));
    EXPECT_FALSE(accepts(ip, kOldPort));
    const auto stored = a.sync([&] { return a.container.read(settingsProvider).state(); });
    EXPECT_EQ(stored.deviceName, "Loft");
    EXPECT_EQ(stored.port, kNewPort);
    EXPECT_EQ(stored.multicastPort, kOldPort);

    if (HasFailure()) {
      for (const auto& line : peer.lines()) std::fprintf(stderr, "%s\n", line.c_str());
      const auto log = a.sync([&] { return a.container.read(networkLogProvider).state(); });
      for (const auto& entry : log) std::fprintf(stderr, "network log: %s\n", entry.log.c_str());
    }
    a.onLoop(nearby.multicast()->stopListenerChained());
    a.sync([&] {
      nearby.dispose();
      return 0;
    });
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
}

}  // namespace
}  // namespace qv::screens
