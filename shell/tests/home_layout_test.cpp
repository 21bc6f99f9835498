/*
 * Checks the home screen's layout rules, the layout object that applies them, the snack bar model
 * and the choice of app icon. Pure rules are run over tables of inputs, while the layout object is
 * driven through its setters and navigation calls with its signals counted. The return to the
 * first tab after narrowing happens later, through the event loop, so that test lets events run
 * before it looks. Snack bar times run on a hand-turned clock, which the model owns and the test
 * reaches through a reference taken before the hand-over.
 */
#include "shell/home_layout.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <limits>

#include "shell/about/about_info.hpp"
#include "shell/snack_bars.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

// The limit itself is wide: 699.5 is narrow, 700 is not. A NaN width has to count as wide, as it
// does in a plain less-than comparison, which is false for NaN.
TEST(HomeLayoutRules, NarrowBelow700AndBottomBarIndex) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double width;
    bool narrow;
  } widths[] = {{699.5, true}, {700, false}, {0, true}, {1920, false}, {nan, false}, {inf, false}};
  for (const auto& c : widths) EXPECT_EQ(isNarrowWidth(c.width), c.narrow) << c.width;

  // The bottom bar has entries for tabs 0 to 2 alone, so 3, 4 and the invalid -1 all fall back to
  // entry 0.
  const int bottom[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 0}, {-1, 0}};
  for (const auto& c : bottom) EXPECT_EQ(bottomBarIndexFor(c[0]), c[1]) << c[0];
}

TEST(HomeLayout, DestinationsOfTheDrawerAndThePanel) {
  qtApp();
  HomeLayout layout;
  layout.setWidth(500);
  QSignalSpy pushed(&layout, &HomeLayout::pushPageRequested);
  QSignalSpy closed(&layout, &HomeLayout::closeDrawerRequested);
  QSignalSpy restart(&layout, &HomeLayout::restartServerRequested);
  QSignalSpy selected(&layout, &HomeLayout::tabSelected);

  // From the drawer: tabs 0-2 are shown, settings and about are pushed; the drawer closes first.
  layout.handleHomeNavigation(2, true);
  EXPECT_EQ(layout.currentTab(), 2);
  layout.handleHomeNavigation(3, true);
  layout.handleHomeNavigation(4, true);
  EXPECT_EQ(layout.currentTab(), 2);
  ASSERT_EQ(pushed.count(), 2);
  EXPECT_EQ(pushed.at(0).at(0).toString(), "settings");
  EXPECT_EQ(pushed.at(1).at(0).toString(), "about");
  // One close for each of the three drawer calls, whether the destination was shown or pushed. The
  // count must still be 3 after the panel calls below.
  EXPECT_EQ(closed.count(), 3);

  // From the side panel every tab is shown; index 5 is the restart destination.
  layout.handleHomeNavigation(4, false);
  EXPECT_EQ(layout.currentTab(), 4);
  layout.handleHomeNavigation(5, false);
  EXPECT_EQ(restart.count(), 1);
  EXPECT_EQ(layout.currentTab(), 4);
  EXPECT_EQ(closed.count(), 3);
  // Tab 2 from the drawer and tab 4 from the panel. Pushed pages and the restart destination
  // select no tab, so they add nothing here.
  EXPECT_EQ(selected.count(), 2);

  layout.setHomeTab(7);  // out of range: ignored
  EXPECT_EQ(layout.currentTab(), 4);
}

TEST(HomeLayout, NarrowingOnSettingsOrAboutReturnsToBrowseAfterTheFrame) {
  qtApp();
  HomeLayout layout;
  layout.setWidth(900);
  layout.setHomeTab(4);
  EXPECT_EQ(layout.bottomIndex(), 0);
  layout.setWidth(699.5);
  EXPECT_EQ(layout.currentTab(), 4) << "not within the frame that narrowed";
  EXPECT_TRUE(waitUntil([&] { return layout.currentTab() == 0; }));

  // The width is already narrow at this point, and tab 2 has its own place in the bottom bar, so
  // neither further change may move it.
  layout.setHomeTab(2);
  layout.setWidth(600);
  layout.setWidth(500);
  // Gives a wrongly queued return to tab 0 the chance to run; without this the check below would
  // pass too early.
  QCoreApplication::processEvents();
  EXPECT_EQ(layout.currentTab(), 2) << "the first three tabs stay";
}

TEST(HomeLayout, RestartOfferedOnlyOnceInitialisedWithTheServerStopped) {
  qtApp();
  HomeLayout layout;
  const struct {
    bool initialised, running, offered;
  } cases[] = {
      {false, true, false}, {false, false, false}, {true, true, false}, {true, false, true}};
  // One layout serves all rows, so each row sets both inputs and nothing carries over from the row
  // before.
  for (const auto& c : cases) {
    layout.setInitialised(c.initialised);
    layout.setServerRunning(c.running);
    EXPECT_EQ(layout.restartOffered(), c.offered) << c.initialised << c.running;
  }
}

TEST(HomeLayout, FloatingButtonPerTab) {
  qtApp();
  HomeLayout layout;
  // Indexed by tab; an empty string means that the tab has no floating button.
  const char* expected[] = {"options", "clearHistory", "pairDevice", "", ""};
  for (int tab = 0; tab < kTabCount; ++tab) {
    layout.setHomeTab(tab);
    EXPECT_EQ(layout.fabAction(), expected[tab]) << tab;
  }
  layout.setHomeTab(1);
  layout.setRecentSelectionMode(true);
  EXPECT_EQ(layout.fabAction(), "") << "none while the Recent page selects";
  layout.setRecentSelectionMode(false);
  EXPECT_EQ(layout.fabAction(), "clearHistory");
}

// A clock the test turns by hand.
class FakeSnackTimer : public SnackTimer {
 public:
  // A new start overwrites both the deadline and the callback, so at most one is pending, as
  // replacing a snack bar requires.
  void start(int ms, std::function<void()> fire) override {
    due_ = now_ + ms;
    fire_ = std::move(fire);
  }
  void stop() override { fire_ = nullptr; }
  void advance(int ms) {
    now_ += ms;
    // The callback is taken out before it is called, so it fires once, and a start() made from
    // inside it is not wiped out afterwards.
    if (fire_ && now_ >= due_) std::exchange(fire_, nullptr)();
  }

 private:
  int now_ = 0;
  int due_ = 0;
  std::function<void()> fire_;
};

TEST(SnackBars, DurationsAndReplacementAtOnce) {
  auto timer = std::make_unique<FakeSnackTimer>();
  // Taken before the move below empties the pointer. The clock belongs to the model from then on,
  // so the reference is good only while the model lives.
  FakeSnackTimer& clock = *timer;
  SnackBarModel snacks(std::move(timer));

  snacks.showMessage("History cleared");
  clock.advance(3999);
  EXPECT_TRUE(snacks.visible());
  clock.advance(1);
  EXPECT_FALSE(snacks.visible()) << "a plain message stays 4 s";

  snacks.showError("First failure");
  clock.advance(9000);
  snacks.showError("Second failure");
  EXPECT_EQ(snacks.text(), "Second failure") << "replaced at once";
  // The clock stood at 13000 when the second error came, so its end is 23000. This step reaches
  // 22999, well past the 14000 at which the first error would have ended.
  clock.advance(9999);
  EXPECT_TRUE(snacks.visible()) << "the replacement has its own 10 s";
  clock.advance(1);
  EXPECT_FALSE(snacks.visible());

  snacks.showMessage("Copied");
  snacks.close();
  EXPECT_FALSE(snacks.visible());
}

// The general snack bar keeps what it was given until the next one, which starts from the
// defaults again: an error after a coloured one is not drawn in the old colours.
TEST(SnackBars, AnIconSnackKeepsItsLookAndTimeOnlyWhileShown) {
  auto timer = std::make_unique<FakeSnackTimer>();
  FakeSnackTimer& clock = *timer;
  SnackBarModel snacks(std::move(timer));

  snacks.showIconSnack("Saved", QStringLiteral("\ue86c"), QColor("#112233"), QColor("#ddeeff"),
                       6000);
  EXPECT_EQ(snacks.icon(), QStringLiteral("\ue86c"));
  EXPECT_TRUE(snacks.hasForeground() && snacks.hasBackground());
  EXPECT_EQ(snacks.foreground(), QColor("#112233"));
  EXPECT_FALSE(snacks.error());
  clock.advance(5999);
  EXPECT_TRUE(snacks.visible()) << "its own duration";
  clock.advance(1);
  EXPECT_FALSE(snacks.visible());

  // Invalid colours count as none given, and a duration of 0 selects the default for plain
  // messages instead of hiding the snack at once.
  snacks.showIconSnack("Plain", {}, {}, {}, 0);
  EXPECT_EQ(snacks.durationMs(), kInfoSnackMs) << "no duration: a plain message's";
  EXPECT_FALSE(snacks.hasForeground() || snacks.hasBackground());

  snacks.showIconSnack("Tinted", QStringLiteral("x"), QColor("#112233"), QColor("#ddeeff"));
  snacks.showError("Failed");
  EXPECT_TRUE(snacks.error());
  EXPECT_TRUE(snacks.icon().isEmpty());
  EXPECT_FALSE(snacks.hasForeground() || snacks.hasBackground());
  EXPECT_EQ(snacks.durationMs(), kErrorSnackMs);
}

// Ratios between two sizes take the larger image: 1.5 gets 512 and 2.5 gets 1024. NaN is expected
// to end at the largest.
TEST(AboutPage, IconAssetByPixelRatio) {
  const struct {
    double ratio;
    const char* asset;
  } cases[] = {{1, "assets/img/app_icon-256.png"},
               {1.5, "assets/img/app_icon-512.png"},
               {2, "assets/img/app_icon-512.png"},
               {2.5, "assets/img/app_icon-1024.png"},
               {std::numeric_limits<double>::quiet_NaN(), "assets/img/app_icon-1024.png"}};
  for (const auto& c : cases) EXPECT_EQ(appIconAssetFor(c.ratio), c.asset) << c.ratio;
}

}  // namespace
}  // namespace qv::shell
