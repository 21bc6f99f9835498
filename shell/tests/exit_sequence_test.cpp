#include "shell/exit_sequence.hpp"

#include <gtest/gtest.h>

#include <optional>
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
    steps.minimizeWindow = [this] { return step("minimize", true); };
    steps.removeTray = [this] { return step("removeTray", true); };
    steps.announceExit = [this](std::function<void(bool)> sent) {
      calls.push_back("announce");
      if (announceAtOnce) {
        sent(true);
      } else {
        pendingAnnouncement = std::move(sent);
      }
    };
    steps.destroyWindow = [this] { return step("destroy", true); };
    steps.endProcess = [this](int code) {
      calls.push_back("end");
      exitCode = code;
    };
    steps.readCloseToTray = [this](std::function<void(bool)> answer) {
      calls.push_back("readCloseToTray");
      pendingSetting = std::move(answer);
    };
    return steps;
  }

  bool step(const char* name, bool works) {
    calls.push_back(name);
    return works;
  }
  bool ended() const { return exitCode.has_value(); }

  std::vector<std::string> calls;
  bool hideWorks = true;
  bool announceAtOnce = true;
  std::function<void(bool)> pendingAnnouncement;
  std::function<void(bool)> pendingSetting;
  std::optional<int> exitCode;
  LogLines trayLines{"TrayHelper"};
  LogLines windowLines{"WindowWatcher"};
  std::optional<ExitSequence> exits;
};

using Calls = std::vector<std::string>;

TEST_F(ExitFixture, AnnouncesBeforeTheWindowGoesAndRunsOnceHoweverOftenAsked) {
  exits->exitApplication();
  exits->exitApplication();  // a repeated shortcut, the tray entry during a close
  exits->handleWindowClose();
  EXPECT_EQ(calls, (Calls{"hide", "removeTray", "announce", "destroy", "end"}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(trayLines.lines().empty());
}

TEST_F(ExitFixture, AnAnnouncementThatNeverAnswersDelaysTheEndOnlyByTheLimit) {
  announceAtOnce = false;
  exits->exitApplication();
  EXPECT_FALSE(ended());
  ASSERT_TRUE(waitUntil([&] { return ended(); }));
  EXPECT_EQ(trayLines.lines(), std::vector<std::string>{kCleanupWarning});
  // Its late answer changes nothing.
  pendingAnnouncement(true);
  EXPECT_EQ(calls, (Calls{"hide", "removeTray", "announce", "destroy", "end"}));
}

TEST_F(ExitFixture, AFailedAnnouncementIsLoggedAndTheProgramStillEnds) {
  announceAtOnce = false;
  exits->exitApplication();
  pendingAnnouncement(false);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(trayLines.lines(), std::vector<std::string>{kCleanupWarning});
}

TEST_F(ExitFixture, ClosingTheWindowExitsOrStaysInTheTrayByTheSetting) {
  struct Case {
    const char* what;
    bool closeToTray;
    bool hideWorks;
    Calls expected;
  };
  const std::vector<Case> cases{
      {"exit: hidden once, announced, ended",
       false,
       true,
       {"hide", "readCloseToTray", "removeTray", "announce", "destroy", "end"}},
      {"exit after a failed hide: hidden again while exiting",
       false,
       false,
       {"hide", "readCloseToTray", "hide", "removeTray", "announce", "destroy", "end"}},
      {"tray: hidden, keeps running", true, true, {"hide", "readCloseToTray"}},
      {"tray after a failed hide: minimised instead",
       true,
       false,
       {"hide", "readCloseToTray", "minimize"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    exitCode.reset();
    hideWorks = c.hideWorks;
    exits.reset();
    exits.emplace(makeSteps());

    exits->handleWindowClose();
    exits->handleWindowClose();  // pressed twice: the second is ignored while the first runs
    ASSERT_TRUE(pendingSetting);
    pendingSetting(c.closeToTray);
    EXPECT_EQ(calls, c.expected);
    EXPECT_EQ(ended(), !c.closeToTray);
    EXPECT_EQ(exits->closing(), !c.closeToTray);
  }
}

TEST_F(ExitFixture, TheComputerShuttingDownEndsWithoutASecondAnnouncement) {
  exits->terminateWindow();
  exits->exitApplication();
  EXPECT_EQ(calls, (Calls{"removeTray", "destroy", "end"}));
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
}  // namespace qv::shell
