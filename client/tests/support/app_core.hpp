#pragma once
// One complete application core for tests: its own preference folder and identity, the
// registry's real entries, a scripted UiPort, its history store installed, and the HTTPS
// server started on a free loopback port, all on an app loop of its own.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/app_loop.hpp"
#include "platform/state/provider_container.hpp"
#include "records/device.hpp"
#include "records/testing/fake_ui_port.hpp"

namespace qv::testing {

class AppCore {
 public:
  explicit AppCore(std::string name);
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  template <class T>
  T onLoop(asio::awaitable<T> task) {
    // Through an optional, so that results without a default constructor pass too.
    auto held = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
      co_return co_await std::move(inner);
    };
    return *asio::co_spawn(loop.executor(), held(std::move(task)), asio::use_future).get();
  }
  void onLoop(asio::awaitable<void> task) {
    asio::co_spawn(loop.executor(), std::move(task), asio::use_future).get();
  }
  template <class F>
  auto sync(F fn) {
    return onLoop([&]() -> asio::awaitable<decltype(fn())> { co_return fn(); }());
  }

  // Starts the server on a free port (or `port`).
  void startServer(int port = 0);
  void stopServer();
  // Shares `folder` and answers the new root's id.
  std::string shareFolder(const std::filesystem::path& folder);
  // This core as another one discovers it.
  Device asDevice() const;
  std::string fingerprint() const { return fingerprint_; }

  std::string name;
  std::filesystem::path home;
  AppLoop loop;
  ProviderContainer container;
  std::shared_ptr<FakeUiPort> ui = std::make_shared<FakeUiPort>();
  int port = 0;

 private:
  std::string fingerprint_;
};

int freeLoopbackPort();

}  // namespace qv::testing
