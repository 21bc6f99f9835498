#pragma once
// The start-up sequence: runs once on the app loop, before the first frame, and answers the
// service registry container, or none when an instance that already runs took over.
// Each step that reaches a neighbour or the window goes through `StartupEnvironment`.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/state/provider_container.hpp"
#include "records/settings_state.hpp"
#include "shell/registry.hpp"

namespace qv::shell {

namespace asio = boost::asio;

struct StartupOptions {
  bool verbose = false;      // "-v" or "--verbose"
  bool startHidden = false;  // "/startup" or "-startup": live in the tray
};
StartupOptions parseStartupArguments(std::span<const std::string> args);

// "light" or "dark", the name the window manager takes.
std::string windowBrightness(ThemeMode mode, const std::string& platformBrightness);

class StartupEnvironment {
 public:
  virtual ~StartupEnvironment() = default;

  virtual bool isDesktop() const { return true; }
  // Opens the preference store, applies the language, writes first-run defaults and creates
  // the identity when missing.
  virtual asio::awaitable<void> initPersistence() = 0;
  virtual asio::awaitable<void> installPluralResolvers() = 0;
  // True when an instance that already runs answered and brought its window forward.
  virtual asio::awaitable<bool> askRunningInstance() = 0;
  virtual asio::awaitable<void> initTray() = 0;
  virtual asio::awaitable<void> initWindowManager() = 0;
  virtual ThemeMode storedThemeMode() = 0;
  virtual std::string platformBrightness() = 0;
  virtual asio::awaitable<void> setWindowBrightness(std::string brightness) = 0;
  virtual asio::awaitable<void> placeWindow() = 0;
  // Restores a minimised window, then shows it activated.
  virtual asio::awaitable<void> showWindow() = 0;
  // The window stays hidden ("/startup"); the program may still show it when no tray host
  // appears. Does not wait.
  virtual void keepHiddenInTray() {}
  // Detached; logs its own failure.
  virtual void startAbandonedDownloadCleanup() = 0;
  virtual void limitImageCache(std::int64_t bytes) = 0;
  virtual void useDesktopRouteStyle() = 0;
  // Gives the container the preference service of initPersistence.
  virtual void supplyPersistence(ProviderContainer& container) = 0;
  virtual asio::awaitable<PlatformInfo> currentPlatformInfo() = 0;
  // None when the platform offers no accent; may raise (counts as none).
  virtual asio::awaitable<std::optional<DynamicPalette>> systemPalette() = 0;
};

inline constexpr std::int64_t kImageCacheBytes = 134'217'728;

asio::awaitable<std::shared_ptr<ProviderContainer>> startApp(std::vector<std::string> args,
                                                             StartupEnvironment& env);

}  // namespace qv::shell
