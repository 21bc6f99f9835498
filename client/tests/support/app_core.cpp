/*
 * Sets up and tears down an application core whose state lives on its own loop thread. The
 * constructor makes an empty home folder, starts the loop and then fills the container there; the
 * server starts only when a test asks for it. Methods that use the container go through onLoop or
 * sync, which block the caller until the loop has done the work and rethrow its errors. They must
 * therefore be called from the test's thread, as a call from the loop itself would wait forever.
 */
#include "client/tests/support/app_core.hpp"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <map>
#include <mutex>

#include "client/history_store.hpp"
#include "host/file_api_frame.hpp"
#include "host/file_change_handlers.hpp"
#include "host/server_controller.hpp"
#include "host/server_hooks.hpp"
#include "host/shared_roots.hpp"
#include "host/upload_sessions.hpp"
#include "platform/credentials/memory_credential_store.hpp"
#include "platform/prefs/preference_store.hpp"
#include "records/persistence_service.hpp"
#include "records/security_context.hpp"

namespace qv::testing {

namespace {

// Counted from the moment the server has stopped, so a slow stop does not use up the loop's share.
constexpr std::chrono::seconds kCoreStopLimit{5};

// Serves the file API on every start, as the shell's hooks do.
class FileRouteHooks final : public ServerLifecycleHooks {
 public:
  FileRouteHooks(ProviderContainer& container, asio::any_io_executor executor)
      : container_(container), executor_(std::move(executor)) {}
  // Looks the handlers up only when routes are registered, so a test may still override
  // fileApiHandlersProvider after building the core, as long as it does so before startServer.
  void registerFileRoutes(http::Router& router) override {
    container_.read(fileApiHandlersProvider).registerFileRoutes(router, executor_);
  }

 private:
  ProviderContainer& container_;
  asio::any_io_executor executor_;
};

}  // namespace

// Binding to port 0 makes the system choose an unused port. The acceptor closes on return, which
// leaves the number for the server to bind.
int freeLoopbackPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

AppCore::AppCore(std::string coreName) : name(std::move(coreName)) {
  // The process id separates test programs running side by side, and the counter separates cores
  // within one: process 4711 gets qv_client_core_4711_1, then qv_client_core_4711_2.
  static int counter = 0;
  home = std::filesystem::temp_directory_path() /
         ("qv_client_core_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
  // A folder left by an earlier process with the same id would bring old preferences into this
  // core.
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  // The loop must be running before the first onLoop call, which blocks until the loop has
  // finished the task.
  loop.start();
  PersistencePlatform platform;
  const auto file = home / FilePreferenceStore::kFileName;
  platform.openStore = [file] { return FilePreferenceStore::open(file); };
  platform.credentials = std::make_shared<MemoryCredentialStore>();
  platform.deviceName = [n = name] { return n; };
  auto persistence = onLoop(initPersistence(platform));
  sync([&] {
    container.override(persistenceProvider, persistence);
    container.override(uiPortProvider, std::shared_ptr<UiPort>(ui));
    container.override(serverLifecycleHooksProvider,
                       std::shared_ptr<ServerLifecycleHooks>(
                           std::make_shared<FileRouteHooks>(container, loop.executor())));
    // The change and upload routes, as the desktop program wires them.
    container.override(fileApiExtensionsProvider,
                       std::make_shared<FileApiExtensions>(
                           FileApiExtensions{{&installFileChangeRoutes, &installUploadRoutes}}));
    installHistoryStore(container);
    // Kept as a copy so that asDevice and fingerprint() can answer on the test's thread without a
    // trip to the loop.
    fingerprint_ = container.read(securityContextProvider).state().certificateHash;
    return 0;
  });
}

AppCore::~AppCore() {
  // An exception leaving a destructor would end the program, and the loop and the home folder must
  // be cleaned up even when the stop fails.
  try {
    stopServer();
  } catch (...) {
  }
  // As the program ends its core: the loop's work ends before the registry does.
  loop.finish(std::chrono::steady_clock::now() + kCoreStopLimit);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

// With 0 it picks a new port on each call, so a test that restarts the server at the same address
// must pass the old port.
void AppCore::startServer(int wanted) {
  port = wanted != 0 ? wanted : freeLoopbackPort();
  // The lambda is a temporary that holds `this` for the coroutine. That works because onLoop
  // returns only once the coroutine is done, before the temporary is destroyed.
  onLoop([this]() -> asio::awaitable<void> {
    co_await container.read(serverProvider).start(name, port);
  }());
}

std::string AppCore::shareFolder(const std::filesystem::path& folder) {
  onLoop([&]() -> asio::awaitable<void> {
    co_await container.read(sharedRootsProvider).addSharedRoot(folder.string());
  }());
  // Takes the last of the stored roots as the one just added.
  return sync([&] { return container.read(persistenceProvider).getSharedRoots().back().id; });
}

void AppCore::stopServer() {
  onLoop([this]() -> asio::awaitable<void> { co_await container.read(serverProvider).stop(); }());
}

// The port is 0 until startServer has run, so call this afterwards.
Device AppCore::asDevice() const {
  Device device;
  device.ip = "127.0.0.1";
  device.port = port;
  device.fingerprint = fingerprint_;
  device.alias = name;
  device.deviceModel = "Windows";
  device.deviceType = DeviceType::windows;
  return device;
}

}  // namespace qv::testing
