// The desktop program's own exit paths, driven the way a user does: closing the window keeps
// the program in the tray (the setting's default) when a tray host is there, Control+Q ends it
// with 0 through the exit sequence. Starts the whole core: run inside a network namespace (the
// test command does).

#include "shell/desktop_app.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <vector>

#include "platform/async/spawn.hpp"
#include "platform/prefs/app_folders.hpp"
#include "platform/prefs/preference_store.hpp"
#include "records/persistence_service.hpp"
#include "records/settings_notifier.hpp"
#include "runner/linux/composition/screen_cores.hpp"
#include "shell/qml_modules.hpp"
#include "shell/tests/support/log_lines.hpp"
#include "shell/tests/support/qt_app.hpp"
#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

namespace qv::shell {
namespace {

namespace asio = boost::asio;

using testing::LogLines;
using testing::qtApp;

constexpr int kStepMs = 50;
constexpr int kRunLimitMs = 60000;
constexpr int kGaveUp = 99;

// HOME and XDG folders of the test's own, and no session bus.
class OwnHome {
 public:
  OwnHome() {
    const QString root = folder_.path();
    qputenv("HOME", root.toUtf8());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      qputenv(name, (root + "/" + name).toUtf8());
    }
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  bool ok() const { return folder_.isValid(); }

 private:
  QTemporaryDir folder_;
};

TEST(DesktopProgram, ClosingStaysInTheTrayOnlyWithATrayHostAndControlQEnds) {
  OwnHome home;
  ASSERT_TRUE(home.ok());
  qtApp();
  DesktopAppOptions options;
  options.screenCores = screens::homeScreenCores;
  options.trayHostAvailable = [] { return true; };
  DesktopApp app(std::move(options));

  enum class Stage { starting, closed, shown, quitPressed };
  Stage stage = Stage::starting;
  bool stayedAfterClose = false;
  QTimer driver;
  driver.setInterval(kStepMs);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QQuickWindow* window = app.window();
    if (!app.state().ready() || (!window && stage != Stage::closed)) return;
    switch (stage) {
      case Stage::starting:
        if (!window->isVisible()) return;
        window->close();
        stage = Stage::closed;
        break;
      case Stage::closed:
        // Hidden in the tray, the window is given back; showing it makes it again.
        if (window || app.exits().closing()) return;
        stayedAfterClose = !app.exits().exitStarted();
        window = app.makeWindow();
        ASSERT_TRUE(window);
        window->show();
        window->requestActivate();
        stage = Stage::shown;
        break;
      case Stage::shown:
        if (!window->isVisible() || QGuiApplication::focusWindow() != window) return;
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        stage = Stage::quitPressed;
        break;
      case Stage::quitPressed:
        break;
    }
  });
  driver.start();
  QTimer::singleShot(kRunLimitMs, [] { QCoreApplication::exit(kGaveUp); });

  const int code = app.exec();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(stayedAfterClose);
  EXPECT_EQ(stage, Stage::quitPressed);
  EXPECT_TRUE(app.exits().exitStarted());
}

// Started dark on a light desktop, "system" turns the theme light; the desktop turning dark
// while the program runs turns it dark, the window frame with it. The desktop is a fake one
// read through the options and announced as Qt announces a desktop theme change, by the
// application palette event; the frame is a fake that refuses, which is logged.
TEST(DesktopProgram, SystemThemeModeFollowsTheDesktopWhileRunning) {
  OwnHome home;
  ASSERT_TRUE(home.ok());
  qtApp();
  {
    asio::io_context io;
    auto store =
        FilePreferenceStore::open(applicationSupportFolder() / FilePreferenceStore::kFileName);
    spawnDetached(io, "a test's coroutine", store->setString(prefkeys::kThemeMode, "dark"));
    io.run();
  }
  bool desktopDark = false;
  DesktopAppOptions options;
  options.screenCores = screens::homeScreenCores;
  options.desktopDark = [&desktopDark] { return desktopDark; };
  std::vector<bool> frames;
  options.applyFrameBrightness = [&frames](QWindow*, bool dark) {
    frames.push_back(dark);
    return false;
  };
  LogLines window{"WindowWatcher"};
  DesktopApp app(std::move(options));
  auto* theme = theme::Theme::instance();

  auto pickMode = [&app](ThemeMode mode) {
    auto core = app.context().core().lock();
    ASSERT_TRUE(core);
    app.bridge().postToLoop([core, loop = app.bridge().appLoop(), mode] {
      spawnDetached(loop, "a test's coroutine", core->read(settingsProvider).setThemeMode(mode));
    });
  };
  enum class Stage { starting, pickedSystem, desktopTurned, done };
  Stage stage = Stage::starting;
  bool startedDark = false;
  bool lightUnderSystem = false;
  bool darkAfterDesktop = false;
  QTimer driver;
  driver.setInterval(kStepMs);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (!app.window() || !app.state().ready() || app.context().core().expired()) return;
    switch (stage) {
      case Stage::starting:
        if (theme->themeMode() != ThemeMode::dark) return;
        startedDark = theme->dark() && app.state().brightness() == QStringLiteral("dark");
        pickMode(ThemeMode::system);
        stage = Stage::pickedSystem;
        break;
      case Stage::pickedSystem: {
        if (theme->themeMode() != ThemeMode::system) return;
        lightUnderSystem = !theme->dark() && app.state().brightness() == QStringLiteral("light");
        desktopDark = true;
        QEvent paletteChange(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &paletteChange);
        stage = Stage::desktopTurned;
        break;
      }
      case Stage::desktopTurned:
        darkAfterDesktop = theme->dark() && app.state().brightness() == QStringLiteral("dark");
        stage = Stage::done;
        app.exits().exitApplication();
        break;
      case Stage::done:
        break;
    }
  });
  driver.start();
  QTimer::singleShot(kRunLimitMs, [] { QCoreApplication::exit(kGaveUp); });

  EXPECT_EQ(app.exec(), 0);
  EXPECT_EQ(stage, Stage::done);
  EXPECT_TRUE(startedDark);
  EXPECT_TRUE(lightUnderSystem);
  EXPECT_TRUE(darkAfterDesktop);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.back());
  const auto lines = window.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to update window brightness"),
            lines.end());
}

// A language chosen while the program runs relabels the tray's menu in place: the same icon
// and the same entries, in the new language.
TEST(DesktopProgram, ALanguageChangeRelabelsTheTrayMenuOnTheSameIcon) {
  OwnHome home;
  ASSERT_TRUE(home.ok());
  qtApp();
  DesktopAppOptions options;
  options.screenCores = screens::homeScreenCores;
  options.trayHostAvailable = [] { return true; };
  DesktopApp app(std::move(options));
  auto labels = [&app] {
    QStringList texts;
    for (const QAction* action : app.tray().menu().actions()) texts << action->text();
    return texts;
  };
  enum class Stage { starting, switched, done };
  Stage stage = Stage::starting;
  QStringList before;
  const QAction* firstEntry = nullptr;
  QTimer driver;
  driver.setInterval(kStepMs);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (!app.window() || !app.state().ready() || app.context().core().expired()) return;
    switch (stage) {
      case Stage::starting: {
        if (!app.tray().icon().isVisible()) return;
        before = labels();
        firstEntry = app.tray().menu().actions().value(0);
        auto core = app.context().core().lock();
        app.bridge().postToLoop([core, loop = app.bridge().appLoop()] {
          spawnDetached(loop, "a test's coroutine",
                        core->read(settingsProvider).setLocale(i18n::AppLocale::de));
        });
        stage = Stage::switched;
        break;
      }
      case Stage::switched:
        if (labels() == before) return;
        stage = Stage::done;
        app.exits().exitApplication();
        break;
      case Stage::done:
        break;
    }
  });
  driver.start();
  QTimer::singleShot(kRunLimitMs, [] { QCoreApplication::exit(kGaveUp); });

  EXPECT_EQ(app.exec(), 0);
  ASSERT_EQ(stage, Stage::done);
  EXPECT_EQ(before, (QStringList{"Show Quorvane", "Quit"}));
  EXPECT_EQ(labels(), (QStringList{"Quorvane anzeigen", "Beenden"}));
  EXPECT_EQ(app.tray().menu().actions().value(0), firstEntry);
  EXPECT_EQ(app.tray().icon().contextMenu(), &app.tray().menu());
}

// With no tray host (a panel not started yet, or none at all), a hidden window could never be
// brought back: closing ends the program even though "close_to_tray" is on.
TEST(DesktopProgram, WithoutATrayHostClosingTheWindowEnds) {
  OwnHome home;
  ASSERT_TRUE(home.ok());
  qtApp();
  DesktopAppOptions options;
  options.screenCores = screens::homeScreenCores;
  options.trayHostAvailable = [] { return false; };
  DesktopApp app(std::move(options));
  bool closed = false;
  QTimer driver;
  driver.setInterval(kStepMs);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QQuickWindow* window = app.window();
    if (closed || !window || !app.state().ready() || !window->isVisible()) return;
    window->close();
    closed = true;
  });
  driver.start();
  QTimer::singleShot(kRunLimitMs, [] { QCoreApplication::exit(kGaveUp); });

  EXPECT_EQ(app.exec(), 0);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(app.exits().exitStarted());
}

// "/startup" keeps the window hidden in the tray; with no tray host to show the icon the
// program would be out of reach, so after a grace it shows the window after all.
TEST(DesktopProgram, StartedHiddenWithoutATrayHostShowsTheWindowAfterTheGrace) {
  OwnHome home;
  ASSERT_TRUE(home.ok());
  qtApp();
  DesktopAppOptions options;
  options.screenCores = screens::homeScreenCores;
  options.args = {"/startup"};
  options.trayHostAvailable = [] { return false; };
  DesktopApp app(std::move(options));
  bool hiddenWhenReady = false;
  bool readySeen = false;
  QTimer driver;
  driver.setInterval(kStepMs);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QQuickWindow* window = app.window();
    if (!app.state().ready()) return;
    if (!readySeen) {
      readySeen = true;
      // Hidden, nothing of the window is made.
      hiddenWhenReady = window == nullptr;
    }
    if (window && window->isVisible()) app.exits().exitApplication();
  });
  driver.start();
  QTimer::singleShot(kRunLimitMs, [] { QCoreApplication::exit(kGaveUp); });

  EXPECT_EQ(app.exec(), 0);
  EXPECT_TRUE(hiddenWhenReady);
}

}  // namespace
}  // namespace qv::shell
