/*
 * Fills a page's service set from the program's registry. The dialogs are read at once, while the
 * download manager and the keep-awake service become makers that look the registry up when they
 * are called. The makers hold the registry weakly, but each pointer read from it shares its
 * ownership. A registry that is gone, or a read that throws, leaves that one service null and the
 * rest usable.
 */
#include "screens/browser/browser_services.hpp"

#include <exception>

#include "client/download_cache.hpp"
#include "client/download_sessions.hpp"
#include "platform/keep_awake/keep_awake.hpp"
#include "platform/logger/logger.hpp"
#include "platform/state/provider_container.hpp"
#include "shell/qt_bridge.hpp"

namespace qv::screens {

namespace {
const log::Logger kLog("BrowserPage");

// A value of the registry as the shared pointer the download manager keeps; it keeps the
// registry alive with it.
template <class T>
std::shared_ptr<T> shared(const std::shared_ptr<ProviderContainer>& container, T& value) {
  // The aliasing constructor points at `value` but counts references to the container, so the last
  // release never deletes `value` by itself.
  return std::shared_ptr<T>(container, &value);
}
}  // namespace

BrowserServices programBrowserServices(shell::QtBridge& bridge,
                                       std::weak_ptr<ProviderContainer> registry,
                                       OpenedFileSource opened) {
  BrowserServices services;
  services.bridge = &bridge;
  services.opened = opened;
  if (auto container = registry.lock()) {
    try {
      services.ui = shared(container, container->read(uiPortProvider));
    } catch (const std::exception& e) {
      kLog.warning("The page has no dialogs", e.what());
    }
  }
  auto executor = bridge.appLoop();
  // Captures the executor and the source by value, so a later call does not reach back to `bridge`
  // or `opened`.
  services.makeDownloads = [registry, executor,
                            source = opened.source]() -> std::shared_ptr<DownloadCache> {
    auto container = registry.lock();
    if (!container) return nullptr;
    // One failed read among the three gives no manager at all, never one with a missing part.
    try {
      return std::make_shared<DownloadCache>(
          executor, source, shared(container, container->read(downloadSessionsProvider)),
          shared(container, container->read(keepAwakeProvider)),
          shared(container, container->read(uiPortProvider)));
    } catch (const std::exception& e) {
      kLog.warning("The page has no downloads", e.what());
      return nullptr;
    }
  };
  services.keepAwake = [registry]() -> std::shared_ptr<KeepAwake> {
    auto container = registry.lock();
    if (!container) return nullptr;
    try {
      return shared(container, container->read(keepAwakeProvider));
    } catch (const std::exception& e) {
      kLog.warning("The page's uploads keep nothing awake", e.what());
      return nullptr;
    }
  };
  return services;
}

}  // namespace qv::screens
