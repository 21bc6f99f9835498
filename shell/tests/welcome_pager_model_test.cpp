#include "shell/welcome/welcome_pager_model.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <functional>
#include <optional>
#include <vector>

#include "shell/tests/support/qt_app.hpp"
#include "shell/welcome/language_picker_model.hpp"
#include "shell/welcome/this_device_sharing.hpp"
#include "translations/locale_state.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

// A gate whose store answers when the test says so.
struct WelcomeFixture : ::testing::Test {
  WelcomeFixture() {
    qtApp();
    gate.setShowWelcome(true);
    gate.setServices(WelcomeGate::Services{[this](std::function<void(bool)> done) {
      ++stores;
      pendingStore = std::move(done);
    }});
    pager.setGate(&gate);
  }
  void toLastCard() { pager.setCurrentPage(kWelcomeCardCount - 1); }

  WelcomeGate gate;
  WelcomePagerModel pager;
  int stores = 0;
  std::function<void(bool)> pendingStore;
};

TEST(WelcomeLayout, CardsTake88PercentOfTheColumnAsAShareOfTheWindow) {
  struct Case {
    double content, window, fraction;
  };
  const std::vector<Case> cases{
      {500, 1000, 0.44},  // wide: the column is capped, neighbours show at the sides
      {360, 360, 0.88},   // narrower than the column: 88% of the window
      {500, 0, 0.88},     // no width yet
      {500, 300, 1.0},    // never more than the window
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(welcomeViewportFraction(c.content, c.window), c.fraction, 1e-9)
        << c.content << " in " << c.window;
  }
}

TEST(WelcomeLayout, TheWheelsLargerAmountPicksTheCard) {
  struct Case {
    double dx, dy;
    std::optional<int> target;
  };
  const std::vector<Case> cases{
      {0, 120, 2},          {0, -120, 0}, {120, 30, 2},
      {-120, 30, 0},        {50, -50, 0},  // a tie goes to the vertical amount
      {0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(welcomeWheelTarget(1, c.dx, c.dy), c.target) << c.dx << "," << c.dy;
  }
  // Before the first card is a card that does not exist, not "nowhere".
  EXPECT_EQ(welcomeWheelTarget(0, 0, -120), -1);
}

TEST_F(WelcomeFixture, OnePageTurnAtATimeFromTheButtonOrTheWheel) {
  QSignalSpy turns(&pager, &WelcomePagerModel::turnRequested);
  pager.primaryPressed();
  pager.primaryPressed();  // pressed again during the turn: nothing
  pager.wheel(0, 120);
  ASSERT_EQ(turns.size(), 1);
  EXPECT_EQ(turns.at(0).at(0).toInt(), 1);
  EXPECT_TRUE(turns.at(0).at(1).toBool());  // from the button: scrolls back up as well
  // While a turn runs the wheel is taken (and dropped) rather than left to the scroll view.
  EXPECT_TRUE(pager.wantsWheel(0, -120));

  pager.setCurrentPage(1);
  pager.turnFinished();
  pager.wheel(0, 120);
  ASSERT_EQ(turns.size(), 2);
  EXPECT_EQ(turns.at(1).at(0).toInt(), 2);
  EXPECT_FALSE(turns.at(1).at(1).toBool());
  pager.setCurrentPage(2);
  pager.turnFinished();
  // Past the last card the wheel belongs to the scroll view.
  EXPECT_FALSE(pager.wantsWheel(0, 120));
  EXPECT_TRUE(pager.wantsWheel(0, -120));
  EXPECT_FALSE(pager.turnTo(3, false));
  EXPECT_FALSE(pager.turnTo(2, false));
  EXPECT_EQ(turns.size(), 2);
  EXPECT_EQ(stores, 0);
}

TEST_F(WelcomeFixture, GettingStartedAsksForAFolderOnlyWhereThisComputerHostsNone) {
  struct Case {
    const char* what;
    bool canHost;
    int folders;
    bool asks;
  };
  const std::vector<Case> cases{
      {"hosts, shares nothing", true, 0, true},
      {"hosts, shares a folder", true, 1, false},
      {"cannot host", false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WelcomeGate other;
    other.setShowWelcome(true);
    int stored = 0;
    other.setServices(WelcomeGate::Services{[&](std::function<void(bool)> done) {
      ++stored;
      done(true);
    }});
    other.setCanHost(c.canHost);
    other.setSharedFolderCount(c.folders);
    WelcomePagerModel model;
    model.setGate(&other);
    QSignalSpy asks(&other, &WelcomeGate::shareFolderPageRequested);
    model.setCurrentPage(kWelcomeCardCount - 1);
    model.primaryPressed();
    EXPECT_EQ(asks.size(), c.asks ? 1 : 0);
    EXPECT_EQ(stored, c.asks ? 0 : 1);
    if (c.asks) {
      EXPECT_EQ(asks.at(0).at(0).toString(), QString());  // titled with the product's name
      EXPECT_TRUE(model.busy());
      model.primaryPressed();  // busy: ignored
      model.closePressed();
      EXPECT_EQ(stored, 0);
      // Closed whichever way: the welcome completes, once.
      const int ticket = asks.at(0).at(1).toInt();
      other.shareFolderPageClosed(ticket);
      other.shareFolderPageClosed(ticket);
      EXPECT_EQ(stored, 1);
    }
    EXPECT_FALSE(other.showWelcome());
    EXPECT_FALSE(model.busy());
  }
}

TEST_F(WelcomeFixture, AFailedWriteKeepsTheWelcomeAndTheButtonUsable) {
  QSignalSpy failures(&pager, &WelcomePagerModel::completionFailed);
  pager.closePressed();  // from the first card, skipping the folder page
  EXPECT_TRUE(pager.busy());
  pager.closePressed();
  EXPECT_EQ(stores, 1);
  pendingStore(false);
  EXPECT_FALSE(pager.busy());
  EXPECT_TRUE(gate.showWelcome());
  EXPECT_EQ(failures.size(), 1);

  toLastCard();
  pager.primaryPressed();
  EXPECT_EQ(stores, 2);
  pendingStore(true);
  EXPECT_FALSE(gate.showWelcome());
  EXPECT_FALSE(pager.busy());
}

// Shown again from the settings, the welcome is a page of its own: every way of completing it
// closes that page, still asking for a folder first where one is needed, and nothing is
// stored.
TEST_F(WelcomeFixture, AStandalonePagerClosesItsPageAndStoresNothing) {
  QSignalSpy pages(&gate, &WelcomeGate::welcomePageRequested);
  gate.showAgain();
  EXPECT_EQ(pages.size(), 1);

  struct Case {
    const char* what;
    int folders;
    bool viaClose;
  };
  for (const Case& c :
       {Case{"get started, sharing", 1, false}, Case{"get started, sharing nothing", 0, false},
        Case{"close button", 0, true}}) {
    SCOPED_TRACE(c.what);
    gate.setCanHost(true);
    gate.setSharedFolderCount(c.folders);
    WelcomePagerModel standalone;
    standalone.setGate(&gate);
    standalone.setStandalone(true);
    QSignalSpy finished(&standalone, &WelcomePagerModel::finished);
    QSignalSpy asks(&gate, &WelcomeGate::shareFolderPageRequested);
    if (c.viaClose) {
      standalone.closePressed();
    } else {
      standalone.setCurrentPage(kWelcomeCardCount - 1);
      standalone.primaryPressed();
    }
    if (!c.viaClose && c.folders == 0) {
      ASSERT_EQ(asks.size(), 1);
      EXPECT_EQ(finished.size(), 0);
      gate.shareFolderPageClosed(asks.at(0).at(1).toInt());
    } else {
      EXPECT_EQ(asks.size(), 0);
    }
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(standalone.busy());
  }
  EXPECT_EQ(stores, 0);
  EXPECT_TRUE(gate.showWelcome());
}

// With no window to show the share-folder page, nothing would ever close it: the request
// answers at once rather than leaving the welcome busy for good.
TEST_F(WelcomeFixture, AShareFolderPageNobodyShowsClosesAtOnce) {
  int closed = 0;
  gate.requestShareFolderPage(QStringLiteral("Desk"), [&] { ++closed; });
  EXPECT_EQ(closed, 1);
}

// This computer opened while sharing nothing: the share-folder page first, titled with its
// name, then it opens again; only an opening that shares something reaches the browser, and
// every other one is let go of.
TEST(ThisDeviceSharing, NothingSharedAsksForAFolderThenOpensAgain) {
  qtApp();
  struct Opening {
    int id = 0;
    int roots = 0;
    bool failed = false;
  };
  struct Case {
    const char* what;
    std::vector<Opening> openings;  // what each open answers, in turn
    bool asks;
    std::optional<int> browsed;  // the opening that reaches the browser
    std::vector<int> released;
  };
  const std::vector<Case> cases{
      {"shares a folder", {{1, 2, false}}, false, 1, {}},
      {"fails to open", {{1, 0, true}}, false, 1, {}},
      {"a folder chosen on the page", {{1, 0, false}, {2, 1, false}}, true, 2, {1}},
      {"still nothing after the page", {{1, 0, false}, {2, 0, false}}, true, std::nullopt, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WelcomeGate gate;
    QSignalSpy asks(&gate, &WelcomeGate::shareFolderPageRequested);
    std::size_t next = 0;
    std::vector<int> released;
    std::optional<std::optional<int>> result;
    openThisDeviceSharing<Opening>(
        &gate,
        {.open = [&](std::function<void(Opening)> done) { done(c.openings.at(next++)); },
         .sharesNothing = [](const Opening& o) -> std::optional<QString> {
           if (o.failed || o.roots > 0) return std::nullopt;
           return QStringLiteral("Desk");
         },
         .release = [&](Opening o) { released.push_back(o.id); }},
        [&](std::optional<Opening> browse) {
          result = browse ? std::optional<int>(browse->id) : std::nullopt;
        });
    ASSERT_EQ(asks.size(), c.asks ? 1 : 0);
    if (c.asks) {
      EXPECT_EQ(asks.at(0).at(0).toString(), QStringLiteral("Desk"));
      EXPECT_FALSE(result);  // nothing opens while the page is shown
      gate.shareFolderPageClosed(asks.at(0).at(1).toInt());
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.browsed);
    EXPECT_EQ(released, c.released);
    EXPECT_EQ(next, c.openings.size());
  }
}

QString at(const LanguagePickerModel& model, int row, int role) {
  return model.data(model.index(row), role).toString();
}

TEST(LanguagePicker, EveryLanguageInOrderWithItsCodeAndNoSystemRow) {
  qtApp();
  LanguagePickerModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const QStringList tags{"en", "ar", "cs", "de", "el",      "es",     "fi", "fr",
                         "id", "it", "ja", "ko", "nl",      "pl",     "pt", "ro",
                         "ru", "sv", "tr", "uk", "zh-Hans", "zh-Hant"};
  ASSERT_EQ(model.rowCount(), tags.size());
  for (int row = 0; row < tags.size(); ++row) {
    EXPECT_EQ(at(model, row, LanguagePickerModel::TagRole), tags[row]);
    EXPECT_EQ(model.tagAt(row), tags[row]);
  }
  // Both Chinese variants show the same code; the others their language's.
  EXPECT_EQ(at(model, 0, LanguagePickerModel::CodeRole), "EN");
  EXPECT_EQ(at(model, 19, LanguagePickerModel::CodeRole), "UK");
  EXPECT_EQ(at(model, 20, LanguagePickerModel::CodeRole), "ZH");
  EXPECT_EQ(at(model, 21, LanguagePickerModel::CodeRole), "ZH");
  EXPECT_EQ(model.tagAt(-1), QString());
  EXPECT_EQ(model.tagAt(22), QString());
}

TEST(LanguagePicker, TheCollapsedRowIsTheStoredLanguageElseTheOneInUse) {
  qtApp();
  struct Case {
    const char* what;
    QString selected;
    QString shown;
    int selectedIndex;
    int hintIndex;
    const char* hintCode;
  };
  const std::vector<Case> cases{
      {"following the device, German shown", "", "de", -1, 3, "DE"},
      {"Japanese stored, German still shown", "ja", "de", 10, 10, "JA"},
      {"Traditional Chinese stored", "zh-Hant", "en", 21, 21, "ZH"},
      {"a stored tag the program does not know", "xx", "fr", -1, 7, "FR"},
      {"nothing known at all: the base language", "", "", -1, 0, "EN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LanguagePickerModel model;
    model.setSelectedTag(c.selected);
    model.setInterfaceTag(c.shown);
    EXPECT_EQ(model.selectedIndex(), c.selectedIndex);
    EXPECT_EQ(model.hintIndex(), c.hintIndex);
    EXPECT_EQ(model.hintCode(), c.hintCode);
    EXPECT_EQ(model.hintName(), at(model, c.hintIndex, LanguagePickerModel::NameRole));
  }
}

// Until the welcome has loaded every language a row shows its tag; afterwards its own name,
// and only the rows whose names changed are told.
TEST(LanguagePicker, NamesFillInOnceThePagerHasLoadedEveryLanguage) {
  qtApp();
  constexpr int kGerman = 3;
  LanguagePickerModel model;
  model.setInterfaceTag("de");
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const bool germanWasLoaded = i18n::isLocaleBuilt(i18n::AppLocale::de);
  if (!germanWasLoaded) {
    EXPECT_EQ(at(model, kGerman, LanguagePickerModel::NameRole), "de");
  }

  WelcomePagerModel pager;
  pager.preloadAllLocales();
  ASSERT_TRUE(waitUntil([&] { return pager.localesLoaded(); }));
  for (const auto locale : i18n::kAllLocales) EXPECT_TRUE(i18n::isLocaleBuilt(locale));

  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy hint(&model, &LanguagePickerModel::selectionChanged);
  model.refreshNames();
  const QString german = QString::fromStdString(i18n::localeNativeName(i18n::AppLocale::de));
  EXPECT_FALSE(german.isEmpty());
  EXPECT_EQ(at(model, kGerman, LanguagePickerModel::NameRole), german);
  EXPECT_EQ(model.hintName(), german);
  if (!germanWasLoaded) {
    EXPECT_EQ(hint.size(), 1);
  }
  for (const auto& change : changes) {
    EXPECT_EQ(change.at(0).value<QModelIndex>(), change.at(1).value<QModelIndex>());
  }
  // Nothing changed since: nobody is told.
  changes.clear();
  model.refreshNames();
  EXPECT_TRUE(changes.isEmpty());
}

}  // namespace
}  // namespace qv::shell
