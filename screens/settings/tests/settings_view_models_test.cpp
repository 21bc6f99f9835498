/*
 * Drives the settings page, shared folder and network log models against a scripted core and
 * checks what they ask of it and what they show. A test puts state into the core, calls a model
 * method, then compares the recorded calls, the emitted signals and the values read back. The
 * scripted core applies no request to its own state, so a test that needs the result publishes it
 * itself. Answers come when the test gives them, which makes the time between request and answer
 * testable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "client/error_texts.hpp"
#include "screens/settings/network_log_model.hpp"
#include "screens/settings/settings_page_model.hpp"
#include "screens/settings/shared_folders_model.hpp"
#include "screens/settings/tests/support/fake_settings_core.hpp"
#include "translations/locale_state.hpp"
#include "translations/texts.hpp"

// The QML module is linked statically, and without this import its plugin would not be registered
// for the engine in the last test.
Q_IMPORT_QML_PLUGIN(Quorvane_Screens_SettingsPlugin)

namespace qv::screens {
namespace {

using ::testing::ElementsAre;
using testing::FakeSettingsCore;
using ::testing::IsEmpty;

SharedRoot root(std::string id, std::string name) {
  SharedRoot r;
  r.id = std::move(id);
  r.displayName = name;
  r.localPath = "/srv/" + name;
  return r;
}

class SettingsViewModelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QGuiApplication keeps referring to argc and argv for its whole life, so they are static; the
    // application is made once and never deleted, and a second suite in the process would reuse
    // it.
    static int argc = 1;
    static char name[] = "settings_view_models_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
  }
  void SetUp() override {
    // The common start is a running server under the name Desk; the device name test depends on
    // both, as a stopped server makes even an unchanged name a reason to apply.
    core_.edit().serverRunning = true;
    core_.edit().settings.deviceName = "Desk";
  }

  FakeSettingsCore core_;
};

TEST_F(SettingsViewModelsTest, FolderListFollowsTheStoredRootsByKeyedChanges) {
  SharedFoldersModel model(&core_, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

  core_.changeSettings([](SettingsState& s) {
    s.sharedRoots = {root("a", "Photos"), root("b", "Music")};
  });
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(1).data(SharedFoldersModel::DisplayNameRole).toString(), "Music");
  EXPECT_EQ(model.index(1).data(SharedFoldersModel::LocalPathRole).toString(), "/srv/Music");

  // A reselected root keeps its id: its row changes in place.
  core_.changeSettings([](SettingsState& s) {
    s.sharedRoots = {root("a", "Photos"), root("b", "Songs")};
  });
  EXPECT_EQ(model.index(1).data(SharedFoldersModel::DisplayNameRole).toString(), "Songs");
  EXPECT_EQ(changes.count(), 1);
  core_.changeSettings([](SettingsState& s) { s.sharedRoots = {root("b", "Songs")}; });
  EXPECT_EQ(model.rowCount(), 1);
  // Two rows in, one changed and one removed from the front, all without a reset, which would make
  // a view rebuild its rows.
  EXPECT_EQ(resets.count(), 0);
  // Neighbouring new rows arrive as one insertion.
  EXPECT_EQ(inserts.count(), 1);
}

TEST_F(SettingsViewModelsTest, AddingAsksForAFolderAndShowsAFailure) {
  SharedFoldersModel model(&core_, nullptr);
  QSignalSpy errors(&model, &SharedFoldersModel::errorSnackRequested);
  model.add();
  // A cancelled pick must not reach the core: two picks lead to a single add.
  core_.answerPick(std::nullopt);
  model.add();
  core_.answerPick("/srv/a");
  EXPECT_THAT(core_.calls, ElementsAre("pick", "pick", "add /srv/a"));
  // Picks wait in a queue of their own, so the oldest entry in answers is the add.
  core_.answer(QStringLiteral("This folder holds Quorvane's own data"));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(0).toString(), "This folder holds Quorvane's own data");
}

TEST_F(SettingsViewModelsTest, AFolderThatCannotOpenAsksAndOnlyTheSettingsCardOpens) {
  core_.changeSettings([](SettingsState& s) { s.sharedRoots = {root("a", "Photos")}; });
  SharedFoldersModel model(&core_, nullptr);
  QSignalSpy failed(&model, &SharedFoldersModel::openFailed);
  model.open("a");
  // Called in place and left in the queue; false means that the folder did not open.
  core_.openAnswers.front()(false);
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(1).toString(), "Photos");

  // Reselecting asks for a folder first and only then calls the core, with the old id and the new
  // path.
  model.reselect("a");
  core_.answerPick("/srv/new");
  model.remove("a");
  EXPECT_THAT(core_.calls, ElementsAre("open a", "pick", "reselect a /srv/new", "remove a"));

  // The onboarding card: a tap opens nothing; remove and add still work.
  core_.calls.clear();
  model.setOpenOnTap(false);
  model.open("a");
  model.remove("a");
  model.add();
  EXPECT_THAT(core_.calls, ElementsAre("remove a", "pick"));
}

TEST_F(SettingsViewModelsTest, DeviceNameRestartsOnlyForAChangeOrAStoppedServer) {
  SettingsPageModel page(&core_, nullptr);
  // Neither the stored name with the server running nor a name of blanks alone is a reason to
  // restart.
  page.submitDeviceName("Desk");
  page.submitDeviceName("   ");
  EXPECT_THAT(core_.calls, IsEmpty());
  page.submitDeviceName("  Studio ");
  EXPECT_THAT(core_.calls, ElementsAre("identity alias=Studio"));
  EXPECT_TRUE(page.applying());
  core_.answer();
  EXPECT_FALSE(page.applying());

  core_.edit().serverRunning = false;
  core_.calls.clear();
  // The fake stored nothing, so Desk is still the stored name; it is applied this time because the
  // server is down.
  page.submitDeviceName("Desk");
  EXPECT_THAT(core_.calls, ElementsAre("identity alias=Desk"));
}

TEST_F(SettingsViewModelsTest, ARestartFailureIsShownTranslatedAndLetsTheNextTryRun) {
  SettingsPageModel page(&core_, nullptr);
  QSignalSpy errors(&page, &SettingsPageModel::errorSnackRequested);
  const auto inUse = std::make_exception_ptr(
      boost::system::system_error(make_error_code(boost::asio::error::address_in_use), "bind"));
  page.submitDeviceName("Studio");
  core_.answer(failureText(inUse));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(0).toString().toStdString(), i18n::t().network.portInUse());
  // The stored name is still Desk, and the failed answer has ended the first request, so the same
  // name goes out a second time.
  page.submitDeviceName("Studio");
  EXPECT_EQ(core_.identities.size(), 2u);
}

TEST_F(SettingsViewModelsTest, FailureTextsAreTheTypedTablesInTheShownLanguage) {
  // The same condition as a Boost and as a standard exception: both error categories have to lead
  // to the one port text.
  const auto inUse = std::make_exception_ptr(
      boost::system::system_error(make_error_code(boost::asio::error::address_in_use), "bind"));
  const auto stdInUse =
      std::make_exception_ptr(std::system_error(make_error_code(std::errc::address_in_use)));
  const auto refused = std::make_exception_ptr(UserFacingError("Not inside the data folder"));
  EXPECT_FALSE(failureText(nullptr).has_value());
  // A refusal the core words itself keeps its words; an exception's own English does not
  // reach the page.
  EXPECT_EQ(failureText(refused), QStringLiteral("Not inside the data folder"));
  EXPECT_EQ(failureText(std::make_exception_ptr(std::runtime_error("The core is not running")))
                ->toStdString(),
            i18n::t().common.unexpectedError());
  std::vector<QString> shown;
  for (const auto locale : {i18n::AppLocale::en, i18n::AppLocale::de}) {
    i18n::applyLocale(locale);
    for (const auto& error : {inUse, stdInUse}) {
      const QString text = failureText(error).value_or(QString());
      EXPECT_EQ(text.toStdString(), i18n::t().network.portInUse());
      EXPECT_FALSE(text.contains(QStringLiteral("bind"))) << text.toStdString();
      shown.push_back(text);
    }
    // A request made while the program ends.
    EXPECT_EQ(failureText(coreNotRunningError())->toStdString(), i18n::t().common.appClosing());
  }
  // The locale is shared by the whole process, and other tests compare fixed English texts such as
  // "History cleared", so it has to be put back.
  i18n::applyLocale(i18n::kBaseLocale);
  EXPECT_NE(shown.front(), shown.back()) << "the text follows the language";
}

QVariantMap form(QString port, QString multicast, QString range) {
  return {{"port", port},          {"multicast", multicast}, {"range", range},
          {"multicastScan", true}, {"mdnsScan", false},      {"fullNetScan", true}};
}

TEST_F(SettingsViewModelsTest, NetworkSaveChecksFirstAndRunsOneJobForADoubleSave) {
  SettingsPageModel page(&core_, nullptr);
  EXPECT_FALSE(page.saveNetwork(form("41288", "224.0.0.192", "192.168.1.50-10")).isEmpty());
  EXPECT_FALSE(page.saveNetwork(form("41288", "10.0.0.1", "")).isEmpty());
  EXPECT_THAT(core_.calls, IsEmpty()) << "a form that does not check out stores nothing";

  // An empty result means accepted. Port 0 is sent on as 41288, the group text splits at the colon
  // into address and port 5000, and the blanks around the range go.
  EXPECT_TRUE(page.saveNetwork(form("0", "239.1.2.3:5000", " 10.0.0.1-20 ")).isEmpty());
  // The first save is still unanswered, so this one is accepted without a second request.
  EXPECT_TRUE(page.saveNetwork(form("0", "239.1.2.3:5000", " 10.0.0.1-20 ")).isEmpty());
  ASSERT_EQ(core_.identities.size(), 1u);
  const auto& network = *core_.identities[0].network;
  EXPECT_EQ(network.port, 41288);
  EXPECT_EQ(network.multicastPort, 5000);
  EXPECT_EQ(network.scanIpRange, "10.0.0.1-20");
  EXPECT_FALSE(network.mdnsScan);
  EXPECT_FALSE(core_.identities[0].alias) << "the stored name is kept";
}

TEST_F(SettingsViewModelsTest, HistoryDepthThemeAndAutostart) {
  SettingsPageModel page(&core_, nullptr);
  QSignalSpy errors(&page, &SettingsPageModel::errorSnackRequested);
  // Depths are held between 10 and 1000: 5 becomes 10, 5000 becomes 1000, and an empty field sends
  // nothing.
  page.submitHistoryDepth("5");
  page.submitHistoryDepth("");
  page.submitHistoryDepth("5000");
  core_.edit().settings.themeMode = ThemeMode::dark;
  page.advanceThemeMode();
  page.chooseThemeMode(9);
  page.setAutostart(false);
  EXPECT_THAT(core_.calls, ElementsAre("depth 10", "depth 1000", "theme light", "autostart off"));
  core_.autostartAnswers.front()(false);
  EXPECT_EQ(errors.count(), 1) << "an autostart entry that cannot be written is reported";
}

TEST_F(SettingsViewModelsTest, ClearNowAsksFirstAndTellsWhenCleared) {
  struct Case {
    const char* name;
    bool empty;   // the history when the row is tapped
    bool answer;  // the answer to the question, when asked
    bool stored;  // the core's answer to the clear
    int questions;
    std::vector<std::string> calls;
    int snacks;
    int errors;
  };
  // Values stand in field order. In the third row the history has entries, so one question is
  // asked; yes sends clear history, and the core's success gives one snack and no error.
  const std::vector<Case> cases = {
      {"an empty history: no question", true, true, true, 0, {}, 0, 0},
      {"no keeps the history", false, false, true, 1, {}, 0, 0},
      {"yes clears and tells", false, true, true, 1, {"clear history"}, 1, 0},
      {"a failed clear says so", false, true, false, 1, {"clear history"}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSettingsCore core;
    core.edit().historyEmpty = c.empty;
    SettingsPageModel page(&core, nullptr);
    QSignalSpy questions(&page, &SettingsPageModel::confirmRequested);
    QSignalSpy snacks(&page, &SettingsPageModel::snackRequested);
    QSignalSpy errors(&page, &SettingsPageModel::errorSnackRequested);
    page.clearHistory();
    ASSERT_EQ(questions.count(), c.questions);
    if (c.questions > 0) {
      EXPECT_EQ(questions.at(0).at(0).toString(), "Clear History?");
      EXPECT_EQ(questions.at(0).at(1).toString(), "This action cannot be undone.");
      page.confirmClearHistory(c.answer);
    }
    EXPECT_EQ(core.calls, c.calls);
    // No call means no pending answer, as for an empty history or a no; an empty Failure stands
    // for success.
    if (!core.answers.empty()) core.answers.front()(c.stored ? Failure() : Failure("disk full"));
    EXPECT_EQ(snacks.count(), c.snacks);
    if (c.snacks > 0) {
      EXPECT_EQ(snacks.at(0).at(0).toString(), "History cleared");
    }
    EXPECT_EQ(errors.count(), c.errors);
  }
}

TEST_F(SettingsViewModelsTest, AccentSubtitleAndLanguageChoice) {
  SettingsPageModel page(&core_, nullptr);
  // The starting state, before a colour is set, reads as dynamic; the first-run colour counts as
  // default, and a different one, such as 0xFF112233, as custom.
  EXPECT_EQ(page.accentKind(), "dynamic");
  core_.changeSettings([](SettingsState& s) { s.primaryColor = Color{kFirstRunPrimaryColor}; });
  EXPECT_EQ(page.accentKind(), "default");
  core_.changeSettings([](SettingsState& s) { s.primaryColor = Color{0xFF112233}; });
  EXPECT_EQ(page.accentKind(), "custom");

  page.chooseLanguage("zh-Hans");
  // An empty tag clears the choice and is sent as no locale, while the unknown tag xx is dropped
  // without a call.
  page.chooseLanguage("");
  page.chooseLanguage("xx");
  // The export takes the stored language, and the choice above was only recorded, so the test
  // stores it here.
  core_.changeSettings([](SettingsState& s) { s.locale = i18n::AppLocale::zhHans; });
  page.exportLanguage();
  EXPECT_THAT(core_.calls, ElementsAre("locale zh-Hans", "locale none", "export zh-Hans"));
  EXPECT_EQ(page.languageTag(), "zh-Hans");
}

LogEntry line(int second, std::string text) {
  LogEntry e;
  // The second must be a single digit, as it is glued behind a 0: 2 gives 09:05:02, while 10 would
  // give 09:05:010.
  e.timestamp = *DateTime::parse("2024-05-01T09:05:0" + std::to_string(second));
  e.log = std::move(text);
  return e;
}

TEST_F(SettingsViewModelsTest, LogListGrowsAtItsEndDropsItsOldestAndClears) {
  NetworkLogModel model(&core_, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  EXPECT_TRUE(model.empty());
  core_.edit().log = {line(1, "[UDP] a"), line(2, "[TCP] b")};
  // edit() hands out a reference, so what is written through it is announced only by publishing
  // the snapshot again.
  core_.set(core_.snapshot());
  core_.edit().log = {line(2, "[TCP] b"), line(3, "[Scan] c")};
  core_.set(core_.snapshot());
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0).data(NetworkLogModel::PrefixRole).toString(), "[09:05:02] ");
  EXPECT_EQ(model.logText(), "[09:05:02] [TCP] b\n[09:05:03] [Scan] c");
  model.copyLog();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), model.logText());
  // Clearing only asks the core; the rows go when the core publishes an empty log.
  model.clearLog();
  EXPECT_THAT(core_.calls, ElementsAre("clear log"));
  core_.edit().log.clear();
  core_.set(core_.snapshot());
  EXPECT_TRUE(model.empty());
  EXPECT_EQ(resets.count(), 0);
}

TEST_F(SettingsViewModelsTest, ReportHasItsEightBlocksAndDashesForWhatIsMissing) {
  // The name holds text that looks like the report's next field, so the check below compares the
  // whole list of roots up to the real gridView field.
  SharedRoot tricky = root("r1", "x, gridView: y");
  core_.changeSettings([&](SettingsState& s) { s.sharedRoots = {tricky}; });
  NetworkLogModel model(&core_, nullptr);
  QSignalSpy snacks(&model, &NetworkLogModel::snackRequested);
  const QString report = model.report();
  // Blocks are parted by one blank line, so eight of them have seven gaps, provided no block holds
  // a blank line itself.
  EXPECT_EQ(report.count(QStringLiteral("\n\n")), 7);
  EXPECT_TRUE(report.startsWith("Device name\nDesk\n\nIP\n-\n\nPort\n41288\n\n"))
      << report.toStdString();
  EXPECT_TRUE(report.contains("Device information\n-\n\n"));
  EXPECT_TRUE(report.contains(
      QString::fromStdString("sharedRoots: [" + qvOwnText(tricky) + "], gridView: false")));
  model.copyReport();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), report)
      << "copied even without device information";
  EXPECT_EQ(snacks.count(), 1);

  core_.edit().localIps = {"192.168.1.5", "10.0.0.2"};
  core_.edit().deviceInfo = "{deviceType: linux, name: Linux}";
  core_.set(core_.snapshot());
  EXPECT_EQ(model.ipText(), "192.168.1.5\n10.0.0.2");
  EXPECT_EQ(model.deviceInfo(), "{deviceType: linux, name: Linux}");
  model.reset();
  EXPECT_THAT(core_.calls, ElementsAre("reset"));
}

// Made in QML, each model reaches only the core it is handed, and one made without a core is
// refused rather than reaching some other core.
TEST_F(SettingsViewModelsTest, ModelsMadeInQmlTakeTheCoreTheyAreHanded) {
  core_.changeSettings([](SettingsState& s) { s.sharedRoots = {root("a", "Photos")}; });
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  for (const char* type : {"SettingsPageModel", "SharedFoldersModel", "NetworkLogModel"}) {
    QQmlComponent component(&engine);
    component.setData(QByteArray("import Quorvane.Screens.Settings\n") + type + " {}", QUrl());
    // Initial properties are set before creation completes; assigning core afterwards would come
    // too late, as the creation without it below fails. The caller owns the object.
    std::unique_ptr<QObject> handed(
        component.createWithInitialProperties({{"core", QVariant::fromValue<QObject*>(&core_)}}));
    ASSERT_TRUE(handed) << type << component.errorString().toStdString();
    EXPECT_EQ(handed->property("core").value<QObject*>(), &core_) << type;

    std::unique_ptr<QObject> bare(component.create());
    EXPECT_FALSE(bare) << type;
    EXPECT_TRUE(component.errorString().contains(QStringLiteral("core"))) << type;
  }
  // The handed core's state is what the models show.
  QQmlComponent card(&engine);
  card.setData("import Quorvane.Screens.Settings\nSharedFoldersModel {}", QUrl());
  std::unique_ptr<QObject> folders(
      card.createWithInitialProperties({{"core", QVariant::fromValue<QObject*>(&core_)}}));
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->property("count").toInt(), 1);
}

}  // namespace
}  // namespace qv::screens
