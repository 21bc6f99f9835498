/*
 * Runs `startApp` against an environment that records its steps, and checks their order, the early
 * end when another instance answers, the hidden window, the failures start-up survives and the log
 * level. Flags set on the environment before `run` choose its answers. `run` returns the container
 * start-up built, or null when another instance took over. Log settings are process-wide, so tests
 * that inspect them hold a LogCapture.
 */
#include "shell/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <stdexcept>

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class RecordingEnvironment : public StartupEnvironment {
 public:
  std::vector<std::string> steps;
  bool otherInstanceAnswers = false;
  bool trayFails = false;
  bool paletteFails = false;
  ThemeMode themeMode = ThemeMode::system;

  asio::awaitable<void> initPersistence() override { return step("initPersistence"); }
  asio::awaitable<void> installPluralResolvers() override { return step("plurals"); }
  asio::awaitable<bool> askRunningInstance() override {
    steps.push_back("askRunningInstance");
    co_return otherInstanceAnswers;
  }
  asio::awaitable<void> initTray() override {
    // Recorded before the throw, so a failed tray still shows among the steps. The exception
    // reaches `startApp` where it awaits this call.
    steps.push_back("initTray");
    if (trayFails) throw std::runtime_error("no tray host");
    co_return;
  }
  asio::awaitable<void> initWindowManager() override { return step("initWindowManager"); }
  ThemeMode storedThemeMode() override { return themeMode; }
  std::string platformBrightness() override { return "dark"; }
  asio::awaitable<void> setWindowBrightness(std::string brightness) override {
    return step("brightness " + brightness);
  }
  asio::awaitable<void> placeWindow() override { return step("placeWindow"); }
  asio::awaitable<void> showWindow() override { return step("showWindow"); }
  void startAbandonedDownloadCleanup() override { steps.push_back("cleanup"); }
  void limitImageCache(std::int64_t bytes) override {
    steps.push_back("imageCache " + std::to_string(bytes));
  }
  void useDesktopRouteStyle() override { steps.push_back("desktopRoutes"); }
  void supplyPersistence(ProviderContainer&) override { steps.push_back("supplyPersistence"); }
  asio::awaitable<PlatformInfo> currentPlatformInfo() override {
    steps.push_back("platformInfo");
    co_return PlatformInfo{DeviceType::windows, "Windows"};
  }
  asio::awaitable<std::optional<DynamicPalette>> systemPalette() override {
    steps.push_back("palette");
    if (paletteFails) throw std::runtime_error("no accent");
    co_return DynamicPalette{0xFF336699};
  }

 private:
  // The body runs only once the result is awaited, so a step that is called but not awaited leaves
  // no record. The name is taken by value because the caller's temporary is gone by then.
  asio::awaitable<void> step(std::string name) {
    steps.push_back(std::move(name));
    co_return;
  }
};

std::shared_ptr<ProviderContainer> run(std::vector<std::string> args, RecordingEnvironment& env) {
  asio::io_context io;
  std::shared_ptr<ProviderContainer> result;
  asio::co_spawn(io, startApp(std::move(args), env),
                 [&](std::exception_ptr e, std::shared_ptr<ProviderContainer> c) {
                   // Thrown from the completion handler, the error leaves through `io.run()` and
                   // so reaches the test.
                   if (e) std::rethrow_exception(e);
                   result = std::move(c);
                 });
  io.run();
  return result;
}

// Captures log records for one test and restores the root level.
struct LogCapture {
  LogCapture() {
    // Keeps expected warnings out of the test output; the sink still receives them.
    log::setConsoleEnabled(false);
    handle = log::addSink([this](const log::Record& r) { records.push_back(r); });
  }
  ~LogCapture() {
    // The sink writes into this object, so it must be gone before `records` is.
    log::removeSink(handle);
    log::setConsoleEnabled(true);
    // Set to info outright, not to the level found at the start, because `startApp` changes it.
    log::setRootLevel(log::Level::info);
  }
  std::vector<log::Record> records;
  int handle = 0;
};

TEST(StartApp, RunsTheStepsInOrderAndSuppliesTheOverrides) {
  RecordingEnvironment env;
  auto container = run({"--flag"}, env);
  ASSERT_TRUE(container);
  // The full list, so an added, missing or moved step fails. The brightness is set before the
  // window is placed and shown; it is "dark" because the theme mode is `system` and the platform
  // reports dark. The image cache limit is 128 * 1024 * 1024 bytes.
  EXPECT_THAT(env.steps,
              ElementsAre("initPersistence", "plurals", "askRunningInstance", "initTray",
                          "initWindowManager", "brightness dark", "placeWindow", "showWindow",
                          "cleanup", "imageCache 134217728", "desktopRoutes", "supplyPersistence",
                          "platformInfo", "palette"));
  EXPECT_THAT(container->read(argsProvider), ElementsAre("--flag"));
  EXPECT_EQ(container->read(deviceRawInfoProvider).name, "Windows");
  EXPECT_EQ(container->read(paletteProvider), DynamicPalette{0xFF336699});
}

TEST(StartApp, AnAnsweringInstanceEndsStartUpBeforeTrayWindowAndRegistry) {
  RecordingEnvironment env;
  env.otherInstanceAnswers = true;
  EXPECT_EQ(run({}, env), nullptr);
  // Storage and plurals come before the question; the list ending there shows that no tray, window
  // or registry step ran.
  EXPECT_THAT(env.steps, ElementsAre("initPersistence", "plurals", "askRunningInstance"));
}

TEST(StartApp, StartupArgumentKeepsTheWindowHidden) {
  for (const char* arg : {"/startup", "-startup"}) {
    RecordingEnvironment env;
    ASSERT_TRUE(run({arg}, env));
    EXPECT_THAT(env.steps, ::testing::Not(::testing::Contains("showWindow"))) << arg;
    EXPECT_THAT(env.steps, ::testing::Contains("initTray")) << arg;
  }
  // The match is exact: other capitals or a missing prefix leave the window shown.
  RecordingEnvironment other;
  run({"/STARTUP", "startup"}, other);
  EXPECT_THAT(other.steps, ::testing::Contains("showWindow"));
}

TEST(StartApp, TrayAndPaletteFailuresDoNotStopStartUp) {
  LogCapture capture;
  RecordingEnvironment env;
  env.trayFails = true;
  env.paletteFails = true;
  auto container = run({}, env);
  ASSERT_TRUE(container);
  EXPECT_THAT(env.steps, ::testing::Contains("showWindow"));
  // The entry is still overridden, with an empty value. Without an override this read would throw
  // "not initialized".
  EXPECT_EQ(container->read(paletteProvider), std::nullopt);
  // Just the tray failure is logged; the palette failure produces no record.
  ASSERT_EQ(capture.records.size(), 1u);
  EXPECT_EQ(capture.records[0].level, log::Level::warning);
  EXPECT_EQ(capture.records[0].loggerName, "Init");
  EXPECT_EQ(capture.records[0].message, "Initializing tray failed: no tray host");
}

TEST(StartApp, VerboseOnlyForTheExactArguments) {
  LogCapture capture;
  // "-v" and "--verbose" count at any position among the arguments, but only in exactly this
  // spelling.
  const std::vector<std::pair<std::vector<std::string>, log::Level>> cases = {
      {{}, log::Level::info},
      {{"-v"}, log::Level::all},
      {{"/startup", "--verbose"}, log::Level::all},
      {{"-V"}, log::Level::info},
      {{"--Verbose"}, log::Level::info},
      {{"-verbose"}, log::Level::info},
      {{"--v"}, log::Level::info},
  };
  // The level is not reset between cases. "-V" follows a case that ended at `all` and must come
  // out as `info`, so `startApp` has to set the level on every run, not just raise it.
  for (const auto& [args, level] : cases) {
    RecordingEnvironment env;
    run(args, env);
    EXPECT_EQ(log::rootLevel(), level) << ::testing::PrintToString(args);
  }
}

TEST(WindowBrightness, FollowsTheThemeModeAndThePlatformOnlyForSystem) {
  // The fixed modes are paired with the opposite platform value, so a result taken from the
  // platform would fail.
  EXPECT_EQ(windowBrightness(ThemeMode::dark, "light"), "dark");
  EXPECT_EQ(windowBrightness(ThemeMode::light, "dark"), "light");
  EXPECT_EQ(windowBrightness(ThemeMode::system, "dark"), "dark");
  EXPECT_EQ(windowBrightness(ThemeMode::system, "light"), "light");
}

}  // namespace
}  // namespace qv::shell
