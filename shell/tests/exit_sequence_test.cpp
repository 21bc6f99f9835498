/*
 * Drives ExitSequence through a fixture whose steps record their names, so a test can compare the
 * whole order of an exit or a window close. A step can be told to fail or throw, and some can hold
 * their answer; a held answer stays in a pending callback until the test calls it. Tests that end
 * the program several times rebuild the sequence each time, because an exit that has started is
 * not run again. Warnings are read back from two captured loggers, one for the tray and one for
 * the window.
 */
#include "shell/exit_sequence.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/tests/support/log_lines.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::LogLines;
using testing::qtApp;
using testing::waitUntil;

constexpr const char* kCleanupWarning = "Exit cleanup did not complete";

// Records every step; the announcement and the setting answer when the test says so.
struct ExitFixture : ::testing::Test {
  ExitFixture() {
    qtApp();
    exits.emplace(makeSteps());
  }

  ExitSteps makeSteps() {
    ExitSteps steps;
    steps.hideWindow = [this] { return step("hide", hideWorks); };
    steps.setPreventClose = [this](bool on) {
      return step(on ? "preventClose" : "allowClose", true);
    };
    steps.minimizeWindow = [this] { return step("minimize", true); };
    steps.removeTray = [this] { return step("removeTray", true); };
    // Does not use step(), because the answer comes through the callback: it can be given at once,
    // refused, replaced by a throw, or kept in pendingAnnouncement to be called late.
    steps.announceExit = [this](std::function<void(bool)> sent) {
      calls.push_back("announce");
      if (failing == "announce") {
        if (throws) throw std::runtime_error("announce broke");
        sent(false);
      } else if (announceAtOnce) {
        sent(true);
      } else {
        pendingAnnouncement = std::move(sent);
      }
    };
    steps.destroyWindow = [this] { return step("destroy", true); };
    steps.endProcess = [this](int code) {
      calls.push_back("end");
      if (failing == "end") throw std::runtime_error("end broke");
      exitCode = code;
    };
    // The answer is held back here, so a close stops at this step until the test gives the
    // setting's value through pendingSetting.
    steps.readCloseToTray = [this](std::function<void(bool)> answer) {
      calls.push_back("readCloseToTray");
      pendingSetting = std::move(answer);
    };
    steps.saveGeometry = [this](std::function<void(bool)> done) {
      calls.push_back("save");
      // With saveAnswers off, done is dropped uncalled and the sequence can go on only by its own
      // time limit.
      if (saveAnswers) done(saveWorks);
    };
    steps.trayAvailable = [this] { return trayHost; };
    steps.closingChanged = [this](bool closing) {
      calls.push_back(closing ? "suspendSaves" : "resumeSaves");
    };
    return steps;
  }

  // Records the call before deciding the outcome, so a failed step still shows in calls. For
  // example, failing set to "hide" with throws on records "hide" and throws "hide broke"; with
  // throws off it answers false.
  bool step(const char* name, bool works) {
    calls.push_back(name);
    if (name == failing) {
      if (throws) throw std::runtime_error(std::string(name) + " broke");
      return false;
    }
    return works;
  }
  bool ended() const { return exitCode.has_value(); }

  std::vector<std::string> calls;
  bool hideWorks = true;
  bool announceAtOnce = true;
  bool saveAnswers = true;
  bool saveWorks = true;
  bool trayHost = true;
  // The step that fails, and whether it throws instead of answering false.
  std::string failing;
  bool throws = false;
  std::function<void(bool)> pendingAnnouncement;
  std::function<void(bool)> pendingSetting;
  std::optional<int> exitCode;
  LogLines trayLines{"TrayHelper"};
  LogLines windowLines{"WindowWatcher"};
  // Declared last so it is destroyed first, while the fields its steps reach through this still
  // exist.
  std::optional<ExitSequence> exits;
};

using Calls = std::vector<std::string>;

// The second exit and the close add nothing: calls holds the 7 entries of one exit, with the
// announcement ahead of destroy.
TEST_F(ExitFixture, AnnouncesBeforeTheWindowGoesAndRunsOnceHoweverOftenAsked) {
  exits->exitApplication();
  exits->exitApplication();  // a repeated shortcut, the tray entry during a close
  exits->handleWindowClose();
  EXPECT_EQ(calls,
            (Calls{"hide", "save", "removeTray", "announce", "allowClose", "destroy", "end"}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(trayLines.lines().empty());
}

TEST_F(ExitFixture, AnAnnouncementThatNeverAnswersDelaysTheEndOnlyByTheLimit) {
  announceAtOnce = false;
  exits->exitApplication();
  // Not ended yet, which shows that the exit waits for the answer; waitUntil then lets the limit
  // run out.
  EXPECT_FALSE(ended());
  ASSERT_TRUE(waitUntil([&] { return ended(); }));
  EXPECT_EQ(trayLines.lines(), std::vector<std::string>{kCleanupWarning});
  // Its late answer changes nothing.
  pendingAnnouncement(true);
  EXPECT_EQ(calls,
            (Calls{"hide", "save", "removeTray", "announce", "allowClose", "destroy", "end"}));
}

TEST_F(ExitFixture, AFailedAnnouncementIsLoggedAndTheProgramStillEnds) {
  announceAtOnce = false;
  exits->exitApplication();
  pendingAnnouncement(false);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(trayLines.lines(), std::vector<std::string>{kCleanupWarning});
}

TEST_F(ExitFixture, ClosingTheWindowExitsOrStaysInTheTrayByTheSettingAndTheTrayHost) {
  struct Case {
    const char* what;
    bool closeToTray;
    bool trayHost;
    bool hideWorks;
    Calls expected;
  };
  // An exit reached from a close relies on the hide and save already done here: neither appears
  // again in the rest, except the hide when the first one failed.
  const Calls closeStart{"suspendSaves", "hide", "save", "readCloseToTray"};
  auto then = [&](Calls rest) {
    Calls all = closeStart;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const std::vector<Case> cases{
      {"exit: hidden and saved once, announced, ended", false, true, true,
       then({"removeTray", "announce", "allowClose", "destroy", "end"})},
      {"exit after a failed hide: hidden again while exiting", false, true, false,
       then({"hide", "removeTray", "announce", "allowClose", "destroy", "end"})},
      {"tray: hidden, keeps running", true, true, true, then({"resumeSaves"})},
      {"tray after a failed hide: minimised instead", true, true, false,
       then({"minimize", "resumeSaves"})},
      {"tray wanted but no tray host: exits instead of stranding the window", true, false, true,
       then({"removeTray", "announce", "allowClose", "destroy", "end"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    exitCode.reset();
    hideWorks = c.hideWorks;
    trayHost = c.trayHost;
    exits.reset();
    exits.emplace(makeSteps());

    exits->handleWindowClose();
    exits->handleWindowClose();  // pressed twice: the second is ignored while the first runs
    ASSERT_TRUE(pendingSetting);
    pendingSetting(c.closeToTray);
    EXPECT_EQ(calls, c.expected);
    // Wanting the tray is not enough, a host must be there too. closing() drops back to false when
    // the window stays in the tray and remains true once the program has ended.
    const bool stays = c.closeToTray && c.trayHost;
    EXPECT_EQ(ended(), !stays);
    EXPECT_EQ(exits->closing(), !stays);
  }
}

TEST_F(ExitFixture, AStuckOrFailedSaveDelaysTheCloseOnlyByItsLimitAndIsLogged) {
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "save fails" : "save never answers");
    calls.clear();
    exitCode.reset();
    saveAnswers = answers;
    saveWorks = false;
    LogLines window{"WindowWatcher"};
    exits.reset();
    exits.emplace(makeSteps());

    exits->handleWindowClose();
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(pendingSetting); }));
    pendingSetting(false);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(window.lines(),
              std::vector<std::string>{"Failed to persist window dimensions while closing"});
    // Cleared so that the next pass waits for its own question; a callback left from this pass
    // would satisfy waitUntil at once.
    pendingSetting = nullptr;
  }
}

// The save made for a close that ended in the tray does not count for the later quit, so hide and
// save appear twice.
TEST_F(ExitFixture, AClosePutInTheTrayAndThenAQuitSavesEachTime) {
  exits->handleWindowClose();
  pendingSetting(true);
  exits->exitApplication();
  EXPECT_EQ(calls, (Calls{"suspendSaves", "hide", "save", "readCloseToTray", "resumeSaves", "hide",
                          "save", "removeTray", "announce", "allowClose", "destroy", "end"}));
}

// Each step fails in both ways, and the exit must still reach "end" with exactly one warning. When
// the step throws, the logged error is its message, as in "destroy broke"; when it answers false,
// the error is empty.
TEST_F(ExitFixture, AFailingOrThrowingStepIsLoggedWithItsErrorAndTheExitGoesOn) {
  struct Case {
    std::string failing;
    const char* logger;
    const char* warning;
  };
  const std::vector<Case> cases{
      {"hide", "TrayHelper", "Failed to hide window while exiting"},
      {"removeTray", "TrayHelper", "Exit cleanup did not complete"},
      {"announce", "TrayHelper", "Exit cleanup did not complete"},
      {"allowClose", "TrayHelper", "Failed to destroy window while exiting"},
      {"destroy", "TrayHelper", "Failed to destroy window while exiting"},
  };
  for (const auto& c : cases) {
    for (const bool throwing : {false, true}) {
      SCOPED_TRACE(c.failing + (throwing ? " throws" : " answers false"));
      calls.clear();
      exitCode.reset();
      failing = c.failing;
      throws = throwing;
      LogLines lines{c.logger};
      exits.reset();
      exits.emplace(makeSteps());

      exits->exitApplication();
      EXPECT_EQ(exitCode, 0);
      EXPECT_EQ(calls.back(), "end");
      EXPECT_EQ(lines.lines(), std::vector<std::string>{c.warning});
      EXPECT_EQ(lines.errors(),
                std::vector<std::string>{throwing ? c.failing + " broke" : std::string()});
    }
  }
}

TEST_F(ExitFixture, PreventCloseThatFailsIsLogged) {
  for (const bool throwing : {false, true}) {
    SCOPED_TRACE(throwing ? "throws" : "answers false");
    failing = "preventClose";
    throws = throwing;
    LogLines window{"WindowWatcher"};
    exits->preventClose();
    EXPECT_EQ(window.lines(), std::vector<std::string>{"Failed to set prevent close"});
  }
}

// The end step throws here whatever the throws flag says. The exit runs inside the close, so the
// error lands in the window's log, and closing() returns to false instead of staying true as after
// a successful exit.
TEST_F(ExitFixture, AnExitThatFailsDuringACloseIsLoggedAndTheCloseEnds) {
  failing = "end";
  exits->handleWindowClose();
  pendingSetting(false);
  EXPECT_EQ(windowLines.lines(), std::vector<std::string>{"Failed to close window"});
  EXPECT_EQ(windowLines.errors(), std::vector<std::string>{"end broke"});
  EXPECT_FALSE(exits->closing());
}

// terminateWindow takes a shorter path, with no hide, save or announcement. It also counts as the
// exit, so the exitApplication after it adds no calls.
TEST_F(ExitFixture, TheComputerShuttingDownEndsWithoutASecondAnnouncement) {
  exits->terminateWindow();
  exits->exitApplication();
  EXPECT_EQ(calls, (Calls{"removeTray", "allowClose", "destroy", "end"}));
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
}  // namespace qv::shell
