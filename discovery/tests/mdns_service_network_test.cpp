// Two hosts in network namespaces this test creates, joined by a bridge like a LAN: each runs
// the multicast DNS service with the real browser and responder and the real nearby-devices
// list; only the HTTPS probes are stood in for. Nothing is sent from the namespace the test
// was started in.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <mutex>
#include <thread>

#include "discovery/mdns_service_impl.hpp"
#include "discovery/nearby_devices.hpp"
#include "platform/async/spawn.hpp"
#include "platform/netns_testing/netns_lan.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr auto kFindLimit = 3s;
constexpr auto kLossLimit = 10s;
constexpr auto kPollInterval = 20ms;
constexpr std::int64_t kPort = 41288;

// Host namespaces with eth0 at 10.78.0.(i+1)/24 on one bridge; removed when the object goes.
class Lan : public testing::NetnsLan {
 public:
  explicit Lan(int hosts) : NetnsLan("qvmsvc", kSubnet, hosts) {}
  static std::string address(int i) { return std::string(kSubnet) + "." + std::to_string(i + 1); }

 private:
  static constexpr const char* kSubnet = "10.78.0";
};

using HostLoop = testing::NamespaceLoop;

// Who answers probes: the HTTPS servers of the hosts, reduced to "is it up".
struct Servers {
  std::mutex mutex;
  std::map<std::string, std::string> upAt;  // ip -> fingerprint
  std::optional<Device> answer(const std::string& ip, std::int64_t port,
                               const std::optional<std::string>& expected) {
    std::lock_guard lock(mutex);
    const auto it = upAt.find(ip);
    if (it == upAt.end() || port != kPort || (expected && *expected != it->second)) {
      return std::nullopt;
    }
    Device d;
    d.ip = ip;
    d.port = port;
    d.fingerprint = it->second;
    d.alias = "Host " + ip;
    return d;
  }
};

struct Probes : PeerProbeClient {
  explicit Probes(Servers& s) : servers(s) {}
  asio::awaitable<std::optional<Device>> probeInfoRequest(bool, std::string ip, std::int64_t port,
                                                          std::optional<std::string> fp) override {
    co_return servers.answer(ip, port, fp);
  }
  asio::awaitable<std::optional<Device>> helloRequest(std::optional<std::string> fp, std::string ip,
                                                      std::int64_t port) override {
    co_return servers.answer(ip, port, fp);
  }
  Servers& servers;
};

// The lines of the network log of one host, read from the test thread.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  bool has(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::string all() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

struct Environment : DiscoveryEnvironment {
  explicit Environment(Lines& l, std::string fp) : lines(l), own(std::move(fp)) {}
  std::optional<RunningServer> runningServer() const override {
    return RunningServer{"Host", kPort};
  }
  SettingsState settings() const override { return {}; }
  std::string ownFingerprint() const override { return own; }
  void networkLog(std::string line) override { lines.add(std::move(line)); }
  asio::awaitable<void> updateTrustedEndpoint(std::string, std::string, std::string,
                                              std::int64_t) override {
    co_return;
  }
  std::vector<FavoriteDevice> trustedDevices() const override { return {}; }
  std::vector<std::string> legacyScanList() const override { return {}; }
  asio::awaitable<void> startBrowsing() override { co_return; }
  Lines& lines;
  std::string own;
};

// The service's ports over the real nearby-devices list, as the application wires them.
struct NearbyPorts : MdnsServicePorts {
  NearbyPorts(NearbyDevicesNotifier& n, Environment& e, std::string name, std::string ip)
      : nearby(n), env(e), deviceNameText(std::move(name)), ip(std::move(ip)) {}
  std::string ownFingerprint() const override { return env.own; }
  std::string deviceName() const override { return deviceNameText; }
  std::vector<std::string> localIps() const override { return {ip}; }
  void networkLog(std::string line) override { env.networkLog(std::move(line)); }
  std::optional<Device> deviceByFingerprint(const std::string& fp) const override {
    return nearby.deviceByFingerprint(fp);
  }
  void markPresence(const std::string& fp) override {
    nearby.markPresence(fp, PresenceSource::mdns);
  }
  void markDeviceLost(const std::string& fp, const std::string& at, std::int64_t port) override {
    nearby.markDeviceLost(fp, at, port);
  }
  asio::awaitable<std::optional<Device>> sendHello(std::string at, std::int64_t port,
                                                   std::optional<std::string> fp) override {
    auto pending = nearby.sendHello(std::move(at), port, std::move(fp));
    co_return co_await std::move(pending);
  }
  NearbyDevicesNotifier& nearby;
  Environment& env;
  std::string deviceNameText;
  std::string ip;
};

// One host: its loop, nearby list and multicast DNS service, all made and used on the loop.
struct Host {
  Host(const std::string& ns, Servers& servers, std::string name, std::string fp, std::string ip)
      : env(lines, std::move(fp)), probes(servers), loop(ns) {
    if (!loop.ok()) return;
    loop.call([&, name, ip] {
      nearby = std::make_shared<NearbyDevicesNotifier>(
          loop.executor(), std::shared_ptr<DiscoveryEnvironment>(std::shared_ptr<void>(), &env),
          std::shared_ptr<PeerProbeClient>(std::shared_ptr<void>(), &probes),
          &std::chrono::system_clock::now);
      nearby->setDiscoverable(true);
      service = std::make_shared<MdnsServiceImpl>(
          loop.executor(), std::make_shared<NearbyPorts>(*nearby, env, name, ip),
          systemMdnsPlatform(loop.executor()));
    });
  }
  ~Host() {
    if (!loop.ok()) return;
    loop.coro(service->stopAdvertising());
    loop.coro(service->stopBrowsing());
    loop.call([this] {
      service.reset();
      nearby->dispose();
      nearby.reset();
    });
  }
  std::optional<Device> listed(const std::string& fp) {
    return loop.call([&] { return nearby->deviceByFingerprint(fp); });
  }

  // The loop is declared last of these so that it stops before the objects its pending work
  // points at are destroyed.
  Lines lines;
  Environment env;
  Probes probes;
  HostLoop loop;
  std::shared_ptr<NearbyDevicesNotifier> nearby;
  std::shared_ptr<MdnsServiceImpl> service;
};

template <class F>
bool eventually(F condition, std::chrono::steady_clock::duration limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return condition();
}

TEST(MdnsServiceNetwork, TwoHostsFindAndVerifyEachOtherAndAGoodbyeRemovesThePeer) {
  if (!testing::namespacesAvailable()) GTEST_SKIP() << "needs root and ip netns";
  Lan lan(2);
  if (!lan.ok()) GTEST_SKIP() << "network namespaces are not available";
  const std::string fpA = "aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11";
  const std::string fpB = "bb22bb22bb22bb22bb22bb22bb22bb22bb22bb22";
  Servers servers;
  servers.upAt = {{Lan::address(0), fpA}, {Lan::address(1), fpB}};
  Host a(lan.host(0), servers, "Alpha", fpA, Lan::address(0));
  Host b(lan.host(1), servers, "Beta", fpB, Lan::address(1));
  ASSERT_TRUE(a.loop.ok() && b.loop.ok());

  const auto started = std::chrono::steady_clock::now();
  // As the server's start does: neither call is waited for.
  for (Host* h : {&a, &b}) {
    h->loop.call([h] {
      spawnDetached(h->loop.executor(), "a test's coroutine",
                    h->service->advertise(static_cast<int>(kPort)));
      spawnDetached(h->loop.executor(), "a test's coroutine", h->service->startBrowsing());
    });
  }
  ASSERT_TRUE(eventually([&] { return a.listed(fpB) && b.listed(fpA); }, kFindLimit))
      << "A:\n"
      << a.lines.all() << "B:\n"
      << b.lines.all();
  const auto took = std::chrono::steady_clock::now() - started;
  std::printf(
      "found each other in %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(b.listed(fpA)->ip, Lan::address(0));
  EXPECT_TRUE(b.lines.has("[mDNS] Verified Alpha at 10.78.0.1:41288"));
  EXPECT_TRUE(a.lines.has("[mDNS] Verified Beta at 10.78.0.2:41288"));
  EXPECT_TRUE(b.loop.call([&] {
    const auto* p = b.nearby->presenceOf(fpA);
    return p && p->mdnsSeen.has_value();
  }));

  // A goes away: its goodbye makes it a suspect on B, whose check then fails.
  {
    std::lock_guard lock(servers.mutex);
    servers.upAt.erase(Lan::address(0));
  }
  a.loop.coro(a.service->stopAdvertising());
  EXPECT_TRUE(eventually([&] { return !b.listed(fpA); }, kLossLimit)) << b.lines.all();
  EXPECT_TRUE(b.lines.has("[mDNS] Lost Alpha at 10.78.0.1"));
  EXPECT_TRUE(b.lines.has("[TCP] Removed "));
  EXPECT_TRUE(a.listed(fpB).has_value());
}

}  // namespace
}  // namespace qv
