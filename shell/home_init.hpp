#pragma once
// What runs once the home page has drawn its first frame: the tab, the window brightness,
// the network state, the sharing server, a light scan and the autostart entry; and the
// handler of the desktop's sleep events. Runs on the app loop.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "platform/state/provider_container.hpp"
#include "shell/discovery_restart.hpp"

namespace qv::shell {

inline constexpr std::chrono::seconds kAutostartDelay{2};

// The screens and platform pieces that home start-up reaches.
struct HomeServices {
  std::function<asio::awaitable<void>()> applyThemeBrightness;
  std::function<asio::awaitable<void>(std::string)> showErrorSnackBar;
  // Whether the home page is still on screen.
  std::function<bool()> homeShown;
  std::function<bool()> autostartSetting;
  std::function<bool()> mdnsScanSetting;
  std::function<asio::awaitable<void>(bool)> applyAutostart;
  // Installs the handler of desktop sleep events ("sleep", "woke_up", "terminate_app").
  std::function<void(std::function<void(std::string)>)> installSleepHandler;
  std::function<asio::awaitable<void>()> terminateWindow;
  // The shell is initialised: the restart destination may show.
  std::function<void()> markInitialised;
};

class HomeStartup {
 public:
  HomeStartup(asio::any_io_executor executor, ProviderContainer& registry, HomeServices services);

  // Once per home page; a second call does nothing.
  asio::awaitable<void> homeInit();
  asio::awaitable<void> handleSleepWake(std::string event);
  DiscoveryRestarter& restarter() { return restarter_; }
  // Every later change of the network state restarts discovery (coalesced).
  [[nodiscard]] Subscription restartOnNetworkChange();

 private:
  asio::any_io_executor executor_;
  ProviderContainer& registry_;
  HomeServices services_;
  DiscoveryRestarter restarter_;
  bool started_ = false;
};

}  // namespace qv::shell
