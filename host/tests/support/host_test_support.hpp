#pragma once
// Shared pieces of the host's tests: identities made on the fly, scripted stand-ins for
// the services the host reads, an HTTPS client that runs on the test thread, and a fixture
// that runs a real ServerController on an app loop.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/host_services.hpp"
#include "host/server_controller.hpp"
#include "host/server_hooks.hpp"
#include "host/trusted_devices.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/testing/test_tls.hpp"
#include "platform/http/tls_context.hpp"
#include "platform/prefs/preference_store.hpp"
#include "records/testing/fake_ui_port.hpp"

namespace qv::testing {

using http::testing::makeIdentity;
using http::testing::TestIdentity;
const TestIdentity& hostIdentity();
const TestIdentity& peerIdentity();
const TestIdentity& otherPeerIdentity();

class FakeHostServices : public HostServices {
 public:
  HostSettings settings() override;
  HostIdentity identity() override;
  void addNetworkLog(std::string line) override;
  asio::awaitable<std::string> singleInstanceToken() override { co_return token; }
  std::string generateId() override;

  std::vector<std::string> logLines() const;
  void setSettings(HostSettings next);

  std::string token = "test-instance-token";

 private:
  mutable std::mutex mutex_;
  HostSettings settings_{"Host", 0, false, false, false};
  std::vector<std::string> log_;
  int ids_ = 0;
};

class FakeNearby : public NearbyDevicesPort {
 public:
  bool isDiscoverable() const override { return discoverable; }
  std::optional<Device> listedAt(const std::string& ip) const override;
  void upsertDevice(Device device) override;
  asio::awaitable<std::optional<Device>> probeInfo(std::string ip, int port,
                                                   std::optional<std::string> expected) override;

  std::vector<Device> upserts() const;
  std::vector<std::string> probes() const;  // "ip:port expected"

  bool discoverable = true;
  std::vector<Device> listed;

 private:
  mutable std::mutex mutex_;
  std::vector<Device> upserts_;
  std::vector<std::string> probes_;
};

class CountingHooks : public ServerLifecycleHooks {
 public:
  asio::awaitable<void> advertise(int port) override;
  asio::awaitable<void> startBrowsing() override;
  asio::awaitable<void> stopAdvertising() override;
  asio::awaitable<void> stopBrowsing() override;
  asio::awaitable<void> cancelAllUploadSessions() override;
  asio::awaitable<void> clearIncomingTransfers() override;
  std::vector<std::string> calls() const;

 private:
  void note(std::string what);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

struct Reply {
  int status = 0;
  http::Headers headers;
  std::string body;
};

// One request over a fresh TLS connection to 127.0.0.1:port, presenting `client` when given.
Reply httpsRequest(int port, const std::string& method, const std::string& target,
                   const std::string& body = {}, const TestIdentity* client = nullptr);

// A running app loop with a ServerController and every entry it reads overridden.
class HostFixture {
 public:
  explicit HostFixture(PairingEndpoints::Options pairingOptions = {});
  ~HostFixture();

  template <class T>
  T onLoop(asio::awaitable<T> task) {
    return asio::co_spawn(loop.executor(), std::move(task), asio::use_future).get();
  }
  template <class F>
  auto onLoopSync(F fn) {
    return onLoop([&]() -> asio::awaitable<decltype(fn())> { co_return fn(); }());
  }
  void onLoop(asio::awaitable<void> task) {
    asio::co_spawn(loop.executor(), std::move(task), asio::use_future).get();
  }

  std::optional<ServerState> startOnFreePort(const std::string& alias = "Host");
  std::optional<ServerState> state();
  std::vector<FavoriteDevice> trusted();
  // The preference file's "devices" as saved on disk.
  std::vector<std::string> storedDevices();

  std::filesystem::path home;
  AppLoop loop;
  ProviderContainer container;
  std::shared_ptr<FakeUiPort> ui = std::make_shared<FakeUiPort>();
  std::shared_ptr<FakeHostServices> services = std::make_shared<FakeHostServices>();
  std::shared_ptr<FakeNearby> nearby = std::make_shared<FakeNearby>();
  std::shared_ptr<CountingHooks> hooks = std::make_shared<CountingHooks>();
  std::shared_ptr<FilePreferenceStore> store;
  std::unique_ptr<ServerController> controller;
  int port = 0;
};

// Waits of the pairing routes that end when the test moves this clock past them, so that a
// limit is crossed when the test says and not by the machine's speed. Used on the app loop
// only (through HostFixture::onLoopSync).
class SteppedClock {
 public:
  using Duration = std::chrono::steady_clock::duration;

  PairingEndpoints::Delay delay();
  // Moves the time on and ends the waits that are then over.
  void advance(Duration by);
  // How many waits are running.
  std::size_t waiting() const { return waits_.size(); }

 private:
  struct Wait {
    Duration until;
    std::shared_ptr<OneShotEvent> reached;
  };
  Duration now_{};
  std::vector<Wait> waits_;
};

// A port that nothing listens on right now.
int freePort();
// Whether something accepts TCP connections on 127.0.0.1:port.
bool listening(int port);

}  // namespace qv::testing
