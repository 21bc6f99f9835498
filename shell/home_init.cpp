/*
 * Brings the home page up as a sequence of awaited steps, then keeps discovery in line with
 * network changes and sleep events. Both of those go through one shared restarter, while the
 * start-up sequence calls the discovery port directly. The callbacks handed out hold a plain
 * pointer to HomeStartup, so it must outlive them.
 */
#include "shell/home_init.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <string>

#include "client/error_texts.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "shell/host_port.hpp"
#include "shell/registry.hpp"

namespace qv::shell {
namespace {

const log::Logger kInit("Init");

asio::awaitable<void> applyAutostartLater(asio::any_io_executor executor, HomeServices services) {
  asio::steady_timer timer(executor, kAutostartDelay);
  // as_tuple hands back the timer's error instead of throwing it. The setting is read after the
  // wait, so a change made during the delay counts.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (services.applyAutostart && services.autostartSetting) {
    co_await services.applyAutostart(services.autostartSetting());
  }
}

}  // namespace

HomeStartup::HomeStartup(asio::any_io_executor executor, ProviderContainer& registry,
                         HomeServices services)
    : executor_(executor),
      registry_(registry),
      services_(std::move(services)),
      restarter_(executor, [this]() -> asio::awaitable<void> {
        // Both ports are looked up when a restart runs, not when HomeStartup is built. A stopped
        // server gives no port, and a missing mdnsScanSetting counts as on.
        auto& discovery = registry_.read(discoveryPortProvider);
        auto& host = registry_.read(hostPortProvider);
        RestartInputs inputs{
            [&host]() -> std::optional<int> {
              const auto& server = host.serverState().state();
              return server ? std::optional<int>(server->port) : std::nullopt;
            },
            [this] { return !services_.mdnsScanSetting || services_.mdnsScanSetting(); }};
        co_await restartDiscoveryStep(discovery, inputs);
      }) {}

asio::awaitable<void> HomeStartup::homeInit() {
  if (started_) co_return;
  // Set before the first suspension, so a second call returns at once even while the first is
  // still waiting.
  started_ = true;
  registry_.read(homeTabProvider).select(HomeTab::browse);
  if (services_.applyThemeBrightness) co_await services_.applyThemeBrightness();

  auto& discovery = registry_.read(discoveryPortProvider);
  co_await discovery.refreshNetworkState();

  std::exception_ptr serverError;
  try {
    co_await registry_.read(hostPortProvider).startFromSettings();
  } catch (...) {
    // A catch block cannot contain co_await, so the error is kept and shown after it. A server
    // that fails to start does not stop the scan below.
    serverError = std::current_exception();
  }
  if (serverError) {
    kInit.warning("Starting the server failed", log::exceptionText(serverError));
    if (services_.showErrorSnackBar && (!services_.homeShown || services_.homeShown())) {
      co_await services_.showErrorSnackBar(errorText(serverError));
    }
  }

  co_await discovery.smartScan(/*light=*/true, /*force=*/false);

  // Detached so that the delay does not hold up the steps below; the coroutine keeps its own copy
  // of the services.
  spawnDetached(executor_, "apply autostart", applyAutostartLater(executor_, services_));

  if (services_.installSleepHandler) {
    services_.installSleepHandler([this](std::string event) {
      spawnDetached(executor_, "handle sleep and wake", handleSleepWake(std::move(event)));
    });
  }
  // Asked again because the page may have gone while the scan was awaited. Without a homeShown
  // callback the page counts as shown.
  if (services_.markInitialised && (!services_.homeShown || services_.homeShown())) {
    services_.markInitialised();
  }
}

Subscription HomeStartup::restartOnNetworkChange() {
  return registry_.read(discoveryPortProvider).networkState().watch([this](const NetworkState&) {
    asio::co_spawn(executor_, restarter_.restartDiscovery(), [](std::exception_ptr error) {
      if (error) kInit.warning("Restarting discovery failed", log::exceptionText(error));
    });
  });
}

asio::awaitable<void> HomeStartup::handleSleepWake(std::string event) {
  auto& discovery = registry_.read(discoveryPortProvider);
  // Any event name other than the three handled here is ignored.
  if (event == "sleep") {
    co_await discovery.announceExit();
  } else if (event == "woke_up") {
    co_await discovery.refreshNetworkState();
    co_await restarter_.restartDiscovery();
    co_await discovery.quickScan(/*force=*/true);
  } else if (event == "terminate_app") {
    co_await discovery.announceExit();
    if (services_.terminateWindow) co_await services_.terminateWindow();
  }
}

}  // namespace qv::shell
