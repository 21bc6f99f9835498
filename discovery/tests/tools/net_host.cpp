// One host of the multi-host discovery test: a whole core without the screens (its own
// preference folder and identity, the HTTPS server, the network state with its change
// events, the nearby devices with the heartbeat, the UDP listener and announcements), wired
// as the desktop program wires them. It prints what it sees as JSON lines on standard output
// and takes commands on standard input:
//   trust <fingerprint>      store the listed device with that fingerprint as trusted
//   scan                     forget the nearby devices, then scan every /24 of the scan list
//   heartbeat <seconds>      move the discovery clock on, then run one heartbeat pass
//   probe <ip> [fingerprint] an info probe of ip on the server port, expecting that print
//   exit                     send the exit announcement, stop the server and end
// SIGTERM and the end of standard input end the same way as "exit"; SIGKILL leaves without
// a word.
//   qv_discovery_net_host <home folder> <alias> [--claim <fingerprint>] [--no-multicast]
// With --claim the host announces and answers with that fingerprint while its server
// presents its own certificate: an impostor. --no-multicast turns the setting multicastScan
// off, so the host neither listens nor announces and finds peers by scans alone.

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "discovery/ipv4_address.hpp"
#include "discovery/multicast_service.hpp"
#include "discovery/nearby_devices.hpp"
#include "discovery/nearby_devices_port.hpp"
#include "discovery/network_state.hpp"
#include "host/server_controller.hpp"
#include "host/server_hooks.hpp"
#include "host/trusted_devices.hpp"
#include "platform/async/app_loop.hpp"
#include "platform/async/spawn.hpp"
#include "platform/credentials/memory_credential_store.hpp"
#include "platform/logger/logger.hpp"
#include "platform/prefs/preference_store.hpp"
#include "records/native_services.hpp"
#include "records/persistence_service.hpp"
#include "records/security_context.hpp"
#include "records/settings_notifier.hpp"
#include "records/testing/fake_ui_port.hpp"

namespace {

using namespace qv;
namespace json = boost::json;

constexpr int kServerPort = 41288;
constexpr std::uint32_t kNetworkMask = 0xFFFFFF00u;

std::mutex gOutput;

// Milliseconds of CLOCK_MONOTONIC, which the test's steady clock reads too.
std::int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void emit(json::object line) {
  line["ms"] = monotonicMs();
  const std::string text = json::serialize(line);
  std::lock_guard lock(gOutput);
  std::cout << text << std::endl;
}

json::array devicesJson(const std::vector<Device>& devices) {
  json::array out;
  for (const auto& d : devices) {
    out.push_back(json::object{
        {"ip", d.ip}, {"port", d.port}, {"fingerprint", d.fingerprint}, {"alias", d.alias}});
  }
  return out;
}

// The discovery clock: the wall clock plus whatever the test moved it on by.
struct OffsetClock {
  std::atomic<std::int64_t> offsetSeconds{0};
  DiscoveryClock clock() {
    return [this] {
      return std::chrono::system_clock::now() + std::chrono::seconds(offsetSeconds.load());
    };
  }
};

struct Host {
  ProviderContainer container;
  OffsetClock clock;
  std::shared_ptr<FakeUiPort> ui = std::make_shared<FakeUiPort>();
  std::optional<Subscription> networkWatch;
  std::optional<Subscription> trustedWatch;
  std::optional<Subscription> nearbyWatch;
  bool networkSeen = false;
  std::atomic<bool> leaving{false};
};

NearbyDevicesNotifier& nearby(Host& host) {
  return host.container.read(nearbyDevicesProvider);
}

// As the shell does on every later change of the network state.
asio::awaitable<void> restartDiscovery(Host* host) {
  const bool listening = co_await nearby(*host).restartMulticast();
  emit({{"event", "restarted"}, {"listening", listening}});
}

asio::awaitable<void> startHost(Host* host, bool multicast) {
  auto& container = host->container;
  auto& settings = container.read(settingsProvider);
  // Only UDP announcements and probes find peers here; multicast DNS stays off.
  co_await settings.setMdnsScan(false);
  co_await settings.setMulticastScan(multicast);

  auto& network = container.read(networkStateProvider);
  // The first computation may have ended already; only later states restart discovery.
  host->networkSeen = network.state().initialized;
  host->networkWatch.emplace(network.watch([host](const NetworkState& state) {
    emit({{"event", "network"},
          {"localIps", json::value_from(state.localIps)},
          {"initialized", state.initialized}});
    if (!state.initialized) return;
    if (host->networkSeen) {
      spawnDetached(host->container.read(discoveryExecutorProvider).executor, "a test's coroutine",
                    restartDiscovery(host));
    }
    host->networkSeen = true;
  }));
  auto& trusted = container.read(trustedDevicesProvider);
  host->trustedWatch.emplace(trusted.watch([](const std::vector<FavoriteDevice>& list) {
    json::array out;
    for (const auto& d : list) {
      out.push_back(json::object{{"fingerprint", d.fingerprint}, {"ip", d.ip}, {"port", d.port}});
    }
    emit({{"event", "trusted"}, {"devices", out}});
  }));
  auto& devices = nearby(*host);
  host->nearbyWatch.emplace(devices.watch([host](const NearbyDevicesState&) {
    emit({{"event", "devices"}, {"devices", devicesJson(nearby(*host).listedDevices())}});
  }));

  const std::string alias = settings.state().deviceName;
  auto started = container.read(serverProvider).start(alias, kServerPort);
  co_await std::move(started);
  const bool listening = co_await devices.restartMulticast();
  emit({{"event", "ready"},
        {"fingerprint", container.read(securityContextProvider).state().certificateHash},
        {"certificateFingerprint",
         container.read(persistenceProvider).readSecurityContext().certificateHash},
        {"alias", alias},
        {"listening", listening},
        {"localIps", json::value_from(network.state().localIps)}});
}

asio::awaitable<void> trust(Host* host, std::string fingerprint) {
  const auto listed = nearby(*host).deviceByFingerprint(fingerprint);
  if (!listed) {
    emit({{"event", "error"}, {"message", "no listed device with that fingerprint"}});
    co_return;
  }
  FavoriteDevice device;
  device.id = generateId();
  device.fingerprint = listed->fingerprint;
  device.ip = listed->ip;
  device.port = listed->port;
  device.alias = listed->alias;
  device.deviceType = listed->deviceType;
  UpsertTrustedDeviceAction action(std::move(device));
  auto pending = host->container.read(trustedDevicesProvider).dispatch(std::move(action));
  co_await std::move(pending);
}

// The /24 step of the smart scan, alone: every network of the scan list at once.
asio::awaitable<void> scan(Host* host) {
  auto& devices = nearby(*host);
  devices.clearDevices();
  std::set<std::string> excluded;
  for (const auto& t : devices.environment().trustedDevices()) excluded.insert(t.ip);
  std::vector<std::string> networks;
  for (const auto& address : devices.environment().legacyScanList()) {
    const auto number = ipv4Number(address);
    if (!number) continue;
    const auto network = ipv4Text(*number & kNetworkMask);
    if (std::find(networks.begin(), networks.end(), network) == networks.end()) {
      networks.push_back(network);
    }
  }
  const auto began = monotonicMs();
  if (!networks.empty()) {
    const int concurrency = subnetScanConcurrency(networks.size());
    // The smart scan runs the networks side by side; the test's hosts have one each.
    for (const auto& network : networks) {
      auto pending = devices.scanNetwork(excluded, network, kServerPort, concurrency);
      co_await std::move(pending);
    }
  }
  emit({{"event", "scanned"},
        {"networks", json::value_from(networks)},
        {"tookMs", monotonicMs() - began},
        {"devices", devicesJson(devices.listedDevices())}});
}

asio::awaitable<void> heartbeat(Host* host, std::int64_t seconds) {
  host->clock.offsetSeconds += seconds;
  auto& devices = nearby(*host);
  devices.heartbeatTick();
  auto pass = devices.heartbeatPass();
  co_await std::move(pass);
  emit({{"event", "heartbeat"},
        {"offset", host->clock.offsetSeconds.load()},
        {"devices", devicesJson(devices.listedDevices())}});
}

asio::awaitable<void> probe(Host* host, std::string ip, std::optional<std::string> expected) {
  auto pending = nearby(*host).probeInfo(ip, kServerPort, expected);
  const auto device = co_await std::move(pending);
  json::object line{{"event", "probed"}, {"ip", ip}};
  if (device) {
    line["devices"] = devicesJson({*device});
  } else {
    line["devices"] = json::array();
  }
  emit(std::move(line));
}

asio::awaitable<void> leave(Host* host, asio::io_context* io) {
  if (host->leaving.exchange(true)) co_return;
  auto exitAnnouncement = nearby(*host).announceExit();
  co_await std::move(exitAnnouncement);
  auto stopped = host->container.read(serverProvider).stop();
  co_await std::move(stopped);
  emit({{"event", "bye"}});
  io->stop();
}

void installWiring(Host& host, AppLoop& loop, std::shared_ptr<PersistenceService> persistence,
                   const std::optional<std::string>& claim) {
  auto& c = host.container;
  c.override(persistenceProvider, persistence);
  c.override(uiPortProvider, std::shared_ptr<UiPort>(host.ui));
  c.override(discoveryExecutorProvider,
             std::make_shared<DiscoveryExecutor>(DiscoveryExecutor{loop.executor()}));
  if (claim) {
    auto context = persistence->readSecurityContext();
    context.certificateHash = *claim;
    c.override(securityContextProvider, std::make_shared<SecurityContextNotifier>(context));
  }
  // The nearby devices as their own entry builds them, on the test's movable clock.
  auto clock = host.clock.clock();
  c.override(nearbyDevicesProvider, [&c, clock] {
    auto& env = c.read(discoveryEnvironmentProvider);
    auto& probes = c.read(peerProbeClientProvider);
    auto notifier = std::make_shared<NearbyDevicesNotifier>(
        c.read(discoveryExecutorProvider).executor,
        std::shared_ptr<DiscoveryEnvironment>(std::shared_ptr<void>(), &env),
        std::shared_ptr<PeerProbeClient>(std::shared_ptr<void>(), &probes), clock);
    notifier->attachMulticast(std::make_shared<MulticastService>(*notifier));
    notifier->startHeartbeat();
    return notifier;
  }());
  c.override(nearbyDevicesPortProvider, makeNearbyDevicesPort(c));
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: qv_discovery_net_host <home> <alias> [--claim <fingerprint>] [--no-multicast]\n";
  if (argc < 3) {
    std::cerr << kUsage;
    return 2;
  }
  const std::filesystem::path home = argv[1];
  const std::string alias = argv[2];
  std::optional<std::string> claim;
  bool multicast = true;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--claim" && i + 1 < argc) {
      claim = argv[++i];
    } else if (option == "--no-multicast") {
      multicast = false;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // Records go to standard error; standard output carries only the JSON lines.
  log::setConsoleEnabled(false);
  log::addSink([](const log::Record& record) {
    std::cerr << log::formatRecord(record) << std::endl;
    if (record.loggerName == "Network") emit({{"event", "log"}, {"line", record.message}});
  });

  std::filesystem::create_directories(home);
  AppLoop loop;
  loop.start();
  Host host;
  try {
    PersistencePlatform platform;
    const auto file = home / FilePreferenceStore::kFileName;
    platform.openStore = [file] { return FilePreferenceStore::open(file); };
    platform.credentials = std::make_shared<MemoryCredentialStore>();
    platform.deviceName = [alias] { return alias; };
    auto persistence =
        asio::co_spawn(loop.executor(), initPersistence(platform), asio::use_future).get();
    asio::post(loop.executor(),
               asio::use_future([&] { installWiring(host, loop, persistence, claim); }))
        .get();
    asio::co_spawn(loop.executor(), startHost(&host, multicast), asio::use_future).get();
  } catch (const std::exception& error) {
    emit({{"event", "error"}, {"message", error.what()}});
    loop.stop();
    loop.join();
    return 1;
  }

  asio::signal_set signals(loop.context(), SIGTERM, SIGINT);
  signals.async_wait([&](boost::system::error_code error, int) {
    if (!error) spawnDetached(loop.executor(), "a test's coroutine", leave(&host, &loop.context()));
  });

  // Commands: read here, run on the app loop one after another in arrival order.
  std::thread commands([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string verb;
      words >> verb;
      std::future<void> done;
      if (verb == "trust") {
        std::string fingerprint;
        words >> fingerprint;
        done = asio::co_spawn(loop.executor(), trust(&host, fingerprint), asio::use_future);
      } else if (verb == "scan") {
        done = asio::co_spawn(loop.executor(), scan(&host), asio::use_future);
      } else if (verb == "heartbeat") {
        std::int64_t seconds = 0;
        words >> seconds;
        done = asio::co_spawn(loop.executor(), heartbeat(&host, seconds), asio::use_future);
      } else if (verb == "probe") {
        std::string ip;
        std::string fingerprint;
        words >> ip >> fingerprint;
        std::optional<std::string> expected;
        if (!fingerprint.empty()) expected = fingerprint;
        done = asio::co_spawn(loop.executor(), probe(&host, ip, expected), asio::use_future);
      } else if (verb == "exit") {
        spawnDetached(loop.executor(), "a test's coroutine", leave(&host, &loop.context()));
        return;
      } else {
        emit({{"event", "error"}, {"message", "unknown command"}});
        continue;
      }
      try {
        done.get();
      } catch (const std::exception& error) {
        emit({{"event", "error"}, {"message", error.what()}});
      }
    }
    // The test that drove this host is gone (even if it crashed): leave as on "exit".
    spawnDetached(loop.executor(), "a test's coroutine", leave(&host, &loop.context()));
  });
  loop.join();
  // The loop has ended; what the container holds goes with it, on this thread.
  commands.detach();
  std::_Exit(0);
}
