/*
 * Runs the start-up steps in a fixed order through the environment and ends with the container
 * filled with its overrides. Persistence comes first, then the question to a running instance,
 * then tray, window manager and window. A yes from the running instance ends the sequence early
 * with a null container, which the caller must expect. A failing tray or palette step is absorbed,
 * while an exception from another step reaches the caller.
 */
#include "shell/startup.hpp"

#include <algorithm>
#include <exception>

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {

const log::Logger kInit("Init");

bool hasArgument(std::span<const std::string> args, std::string_view wanted) {
  // Whole arguments are compared: "-v" matches, "-vv" does not.
  return std::find(args.begin(), args.end(), wanted) != args.end();
}

}  // namespace

StartupOptions parseStartupArguments(std::span<const std::string> args) {
  StartupOptions options;
  options.verbose = hasArgument(args, "-v") || hasArgument(args, "--verbose");
  options.startHidden = hasArgument(args, "/startup") || hasArgument(args, "-startup");
  return options;
}

std::string windowBrightness(ThemeMode mode, const std::string& platformBrightness) {
  switch (mode) {
    case ThemeMode::dark:
      return "dark";
    case ThemeMode::light:
      return "light";
    case ThemeMode::system:
      break;
  }
  // Reached for the system mode. A platform answer other than "dark", an empty one included,
  // counts as light.
  return platformBrightness == "dark" ? "dark" : "light";
}

// Takes its inputs as parameters: the coroutine frame then owns them outright.
asio::awaitable<std::shared_ptr<ProviderContainer>> startApp(std::vector<std::string> args,
                                                             StartupEnvironment& env) {
  const StartupOptions options = parseStartupArguments(args);
  log::setRootLevel(options.verbose ? log::Level::all : log::Level::info);

  co_await env.initPersistence();
  co_await env.installPluralResolvers();

  if (env.isDesktop()) {
    // Asked before the tray and the window manager are set up, so a second start leaves no icon or
    // window of its own behind.
    if (co_await env.askRunningInstance()) co_return nullptr;

    std::exception_ptr trayError;
    try {
      co_await env.initTray();
    } catch (...) {
      // The program can run without a tray icon, so the error is kept for the log and the start
      // goes on.
      trayError = std::current_exception();
    }
    if (trayError) kInit.warning("Initializing tray failed: " + log::exceptionText(trayError));

    co_await env.initWindowManager();
    // Named first: GCC 12 mishandles a temporary argument of a coroutine call inside
    // co_await.
    const std::string brightness =
        windowBrightness(env.storedThemeMode(), env.platformBrightness());
    // Brightness and place are set before the window is shown, so it does not first appear with
    // the wrong ones.
    co_await env.setWindowBrightness(brightness);
    co_await env.placeWindow();
    if (options.startHidden) {
      env.keepHiddenInTray();
    } else {
      co_await env.showWindow();
    }
  }

  env.startAbandonedDownloadCleanup();
  env.limitImageCache(kImageCacheBytes);
  if (env.isDesktop()) env.useDesktopRouteStyle();

  auto container = std::make_shared<ProviderContainer>();
  env.supplyPersistence(*container);
  container->override(deviceRawInfoProvider,
                      std::make_shared<PlatformInfo>(co_await env.currentPlatformInfo()));
  container->override(argsProvider, std::make_shared<Arguments>(args));
  std::optional<DynamicPalette> palette;
  try {
    palette = co_await env.systemPalette();
  } catch (...) {
    palette.reset();
  }
  // Overridden even when there is no palette: readers then find an empty optional.
  container->override(paletteProvider, std::make_shared<std::optional<DynamicPalette>>(palette));
  co_return container;
}

}  // namespace qv::shell
