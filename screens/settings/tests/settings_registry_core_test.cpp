// The settings screens over a complete app core: the folder dialog they open is the UI
// port's (the program's one way to ask for a path), what it answers is shared through the
// shared roots' rules, and a reset leaves a paired computer nothing to talk to. Two cores
// talk over loopback TLS.

#include "screens/settings/settings_registry_core.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <filesystem>
#include <fstream>

#include "client/file_source.hpp"
#include "client/tests/support/app_core.hpp"
#include "platform/prefs/app_folders.hpp"
#include "platform/prefs/preference_store.hpp"
#include "records/device_identity.hpp"
#include "records/persistence_service.hpp"
#include "records/settings_notifier.hpp"
#include "screens/settings/shared_folders_model.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/tests/support/qt_app.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

namespace fs = std::filesystem;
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
  screen.settings.resetEverything([&](Failure failure) { outcome = std::move(failure); });
  // Success ends the program through its exit sequence and answers nothing here; the key
  // goes last.
  ASSERT_TRUE(
      waitUntil([&] { return a.sync([&] { return !credentials->read(kPrivateKeyEntry); }); }));
  EXPECT_FALSE(outcome);

  EXPECT_ANY_THROW(b.onLoop(opened->source->listFolder(rootId, "", nullptr)));
  const fs::path file = a.home / FilePreferenceStore::kFileName;
  EXPECT_TRUE(FilePreferenceStore::open(file)->values().empty());
  // Whatever is written before the program ends stores nothing.
  a.onLoop(a.container.read(settingsProvider).setAlias("Again"));
  EXPECT_TRUE(FilePreferenceStore::open(file)->values().empty());
}

}  // namespace
}  // namespace qv::screens
