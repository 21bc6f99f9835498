// Whole cores in network namespaces this test creates, on one bridge like a LAN: each runs
// qv_discovery_net_host (HTTPS server, network state, nearby devices, UDP announcements)
// and the test reads what each host lists. Nothing is sent from the namespace the test was
// started in.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "discovery/nearby_devices.hpp"
#include "platform/netns_testing/namespace_process.hpp"
#include "platform/netns_testing/netns_lan.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using testing::NamespaceProcess;
using testing::NetnsLan;

constexpr const char* kHostProgram = QV_BINARY_DIR "/discovery/qv_discovery_net_host";
constexpr const char* kSubnet = "10.79.0";
constexpr int kFirstHost = 11;
constexpr std::int64_t kPort = 41288;
// Start-up makes a 2048-bit key, which may take a while on a loaded machine.
constexpr auto kStartLimit = 30s;
constexpr auto kFindLimit = 2s;
// The 400 ms debounce, the listener's restart, one announcement and one hello.
constexpr auto kMoveLimit = 5s;
constexpr auto kExitLimit = 1s;
// 253 addresses, 85 at once, each unanswered one given up after the probe's 2 s limit.
constexpr auto kScanLimit = 30s;
constexpr auto kCommandLimit = 15s;
constexpr int kMaxHeartbeatSteps = 40;
constexpr std::size_t kDumpLines = 60;

// A device seen only by probes is removed at its first failed check, which comes at most
// one heartbeat after its last check is 30 s old; one that still has a recent UDP sighting
// survives one failed check and goes at the latest one check after the sighting is no
// longer recent.
constexpr auto kProbeOnlyRemovalBound = kCheckIntervalWithoutSighting + kHeartbeatInterval;
constexpr auto kSightedRemovalBound =
    kRecentPassiveSighting + kCheckIntervalWithoutSighting + kHeartbeatInterval;

std::int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::optional<json::object> parse(const std::string& line) {
  boost::system::error_code ec;
  auto value = json::parse(line, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return value.as_object();
}

std::string text(const json::object& o, const char* key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

std::set<std::string> ips(const json::object& event) {
  std::set<std::string> out;
  if (const auto* list = event.if_contains("devices"); list && list->is_array()) {
    for (const auto& d : list->as_array())
      out.insert(std::string(d.as_object().at("ip").as_string()));
  }
  return out;
}

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One core in its namespace, and what it printed.
class Host {
 public:
  Host(const NetnsLan& lan, int index, const std::filesystem::path& work, std::string alias,
       std::vector<std::string> extra = {})
      : ip(lan.address(index)), alias_(std::move(alias)), stderr_(work / (alias_ + ".err")) {
    std::vector<std::string> arguments{(work / alias_).string(), alias_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    process_ = std::make_unique<NamespaceProcess>(lan.host(index), kHostProgram, arguments,
                                                  stderr_.string());
  }

  // Waits for the ready line; answers whether it came.
  bool ready(std::chrono::milliseconds limit = kStartLimit) {
    const auto at = waitFor(
        "ready", [](const json::object&) { return true; }, limit);
    if (!at) return false;
    fingerprint = text(*at, "fingerprint");
    certificateFingerprint = text(*at, "certificateFingerprint");
    readyMs = at->at("ms").as_int64();
    return true;
  }

  template <class Match>
  std::optional<json::object> waitFor(const std::string& event, Match match,
                                      std::chrono::milliseconds limit, std::size_t from = 0) {
    std::optional<json::object> hit;
    process_->waitForLine(
        [&](const std::string& line) {
          auto o = parse(line);
          if (!o || text(*o, "event") != event || !match(*o)) return false;
          hit = std::move(o);
          return true;
        },
        limit, from);
    return hit;
  }

  // Waits until the listed addresses satisfy `match`; answers the event that did.
  template <class Match>
  std::optional<json::object> waitForDevices(Match match, std::chrono::milliseconds limit,
                                             std::size_t from = 0) {
    return waitFor(
        "devices", [&](const json::object& o) { return match(ips(o)); }, limit, from);
  }

  // The addresses listed now (by the last devices line).
  std::set<std::string> listed() const {
    std::set<std::string> now;
    for (const auto& line : process_->lines()) {
      auto o = parse(line);
      if (o && text(*o, "event") == "devices") now = ips(*o);
    }
    return now;
  }
  bool everListed(const std::string& address) const {
    for (const auto& line : process_->lines()) {
      auto o = parse(line);
      if (o && text(*o, "event") == "devices" && ips(*o).count(address)) return true;
    }
    return false;
  }
  bool logged(const std::string& wanted) const {
    for (const auto& line : process_->lines()) {
      auto o = parse(line);
      if (o && text(*o, "event") == "log" && text(*o, "line") == wanted) return true;
    }
    return false;
  }
  std::optional<json::object> waitForLog(const std::string& wanted,
                                         std::chrono::milliseconds limit) {
    return waitFor(
        "log", [&](const json::object& o) { return text(o, "line") == wanted; }, limit);
  }

  // Sends a command and waits for the line that answers it.
  std::optional<json::object> command(const std::string& line, const std::string& answer,
                                      std::chrono::milliseconds limit = kCommandLimit) {
    const std::size_t from = process_->lineCount();
    if (!process_->send(line)) return std::nullopt;
    return waitFor(
        answer, [](const json::object&) { return true; }, limit, from);
  }
  void send(const std::string& line) { process_->send(line); }
  std::size_t mark() const { return process_->lineCount(); }
  void kill() {
    process_->signal(SIGKILL);
    process_->waitForExit(std::chrono::milliseconds(kCommandLimit));
  }

  std::string dump() const {
    const auto lines = process_->lines();
    std::string out = "--- " + alias_ + " (" + ip + ")\n";
    const std::size_t start = lines.size() > kDumpLines ? lines.size() - kDumpLines : 0;
    for (std::size_t i = start; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
  }

  std::string ip;
  std::string fingerprint;
  std::string certificateFingerprint;
  std::int64_t readyMs = 0;

 private:
  std::string alias_;
  std::filesystem::path stderr_;
  std::unique_ptr<NamespaceProcess> process_;
};

class HostsNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::namespacesAvailable()) GTEST_SKIP() << "needs root and ip netns";
    work_ = std::filesystem::temp_directory_path() /
            ("qv_discovery_hosts_" + std::to_string(::getpid()));
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
    lan_ = std::make_unique<NetnsLan>("qvdh", kSubnet, 3, kFirstHost);
    ASSERT_TRUE(lan_->ok()) << "cannot make the test's network namespaces";
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& h : hosts_) std::fprintf(stderr, "%s", h->dump().c_str());
    }
    hosts_.clear();
    lan_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
  }

  Host& start(int index, const std::string& alias, std::vector<std::string> extra = {}) {
    hosts_.push_back(std::make_unique<Host>(*lan_, index, work_, alias, std::move(extra)));
    return *hosts_.back();
  }
  // Starts hosts 0..2 at once and waits until they are ready.
  void startThree() {
    for (int i = 0; i < 3; ++i) start(i, kAliases[i]);
    for (auto& h : hosts_) ASSERT_TRUE(h->ready()) << h->dump();
  }
  Host& host(int i) { return *hosts_[i]; }
  std::string all() const {
    std::string out;
    for (const auto& h : hosts_) out += h->dump();
    return out;
  }

  static constexpr const char* kAliases[] = {"Alpha", "Beta", "Gamma"};
  std::filesystem::path work_;
  std::unique_ptr<NetnsLan> lan_;
  std::vector<std::unique_ptr<Host>> hosts_;
};

TEST_F(HostsNetwork, ThreeHostsFindEachOtherByAnnouncementsFollowAMoveAndDropOneThatLeaves) {
  const auto launched = monotonicMs();
  startThree();
  std::int64_t lastReady = 0;
  for (auto& h : hosts_) lastReady = std::max(lastReady, h->readyMs);

  // Each lists the two others, and never itself.
  std::int64_t allListed = 0;
  for (int i = 0; i < 3; ++i) {
    std::set<std::string> others;
    for (int j = 0; j < 3; ++j) {
      if (j != i) others.insert(host(j).ip);
    }
    const auto hit = host(i).waitForDevices(
        [&](const std::set<std::string>& listed) { return listed == others; },
        std::chrono::duration_cast<std::chrono::milliseconds>(kFindLimit + 1s));
    ASSERT_TRUE(hit) << all();
    allListed = std::max(allListed, hit->at("ms").as_int64());
  }
  std::printf(
      "three hosts listed each other %lld ms after the last one was ready (%lld ms "
      "after launch, including start-up)\n",
      static_cast<long long>(allListed - lastReady), static_cast<long long>(allListed - launched));
  EXPECT_LE(allListed - lastReady, std::chrono::milliseconds(kFindLimit).count());
  EXPECT_TRUE(host(1).logged("[UDP] Announcement from " + host(2).ip + "; TCP endpoint " +
                             host(2).ip + ":41288") ||
              host(2).logged("[UDP] Announcement from " + host(1).ip + "; TCP endpoint " +
                             host(1).ip + ":41288"))
      << all();

  // Alpha trusts Beta; Beta's address changes. Its own network state notices, discovery
  // restarts there, and Alpha moves the entry and the trusted record.
  ASSERT_TRUE(host(0).command("trust " + host(1).fingerprint, "trusted")) << all();
  const std::string oldIp = host(1).ip;
  const std::string newIp = std::string(kSubnet) + ".22";
  const auto beforeMove = host(0).mark();
  const auto beforeMoveGamma = host(2).mark();
  // The old address goes first: a second address of the same subnet would go with it.
  ASSERT_TRUE(lan_->ip(1, "addr del " + oldIp + "/24 dev eth0"));
  ASSERT_TRUE(lan_->ip(1, "addr add " + newIp + "/24 dev eth0"));
  const auto moveLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kMoveLimit);
  const auto moved = host(0).waitForDevices(
      [&](const std::set<std::string>& l) { return l.count(newIp) && !l.count(oldIp); }, moveLimit,
      beforeMove);
  ASSERT_TRUE(moved) << all();
  EXPECT_TRUE(host(0).waitForLog("[TCP] Updated Beta, " + oldIp + " => " + newIp, moveLimit))
      << all();
  const auto trusted = host(0).waitFor(
      "trusted",
      [&](const json::object& o) {
        for (const auto& d : o.at("devices").as_array()) {
          const auto& device = d.as_object();
          if (text(device, "fingerprint") == host(1).fingerprint && text(device, "ip") == newIp &&
              device.at("port").as_int64() == kPort) {
            return true;
          }
        }
        return false;
      },
      moveLimit, beforeMove);
  EXPECT_TRUE(trusted) << all();
  EXPECT_TRUE(host(2).waitForDevices(
      [&](const std::set<std::string>& l) { return l.count(newIp) && !l.count(oldIp); }, moveLimit,
      beforeMoveGamma))
      << all();
  host(1).ip = newIp;

  // Beta leaves with an exit announcement: the others drop it at once.
  const auto beforeExitAlpha = host(0).mark();
  const auto beforeExitGamma = host(2).mark();
  const auto leaving = monotonicMs();
  host(1).send("exit");
  const auto exitLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kExitLimit);
  const auto goneAlpha = host(0).waitForDevices(
      [&](const std::set<std::string>& l) { return !l.count(newIp); }, exitLimit, beforeExitAlpha);
  const auto goneGamma = host(2).waitForDevices(
      [&](const std::set<std::string>& l) { return !l.count(newIp); }, exitLimit, beforeExitGamma);
  ASSERT_TRUE(goneAlpha && goneGamma) << all();
  std::printf(
      "an exit announcement removed its sender after %lld ms\n",
      static_cast<long long>(
          std::max(goneAlpha->at("ms").as_int64(), goneGamma->at("ms").as_int64()) - leaving));
  EXPECT_TRUE(host(0).waitForLog("[UDP] Exit announcement from " + newIp, exitLimit)) << all();
  EXPECT_EQ(host(0).listed(), (std::set<std::string>{host(2).ip}));
  EXPECT_EQ(host(2).listed(), (std::set<std::string>{host(0).ip}));
}

TEST_F(HostsNetwork, AScanFindsBothPeersAndAnImpostorIsLoggedAndNeverListed) {
  // Alpha neither listens nor announces: it finds peers by scans alone.
  start(0, kAliases[0], {"--no-multicast"});
  start(1, kAliases[1]);
  start(2, kAliases[2]);
  for (auto& h : hosts_) ASSERT_TRUE(h->ready()) << h->dump();
  const auto findLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kFindLimit + 1s);
  ASSERT_TRUE(host(1).waitForDevices(
      [&](const std::set<std::string>& l) { return l.count(host(2).ip); }, findLimit))
      << all();

  // A fourth host announces a fingerprint that its certificate does not have. Those who
  // hear it expect that fingerprint in the handshake of their hello, which fails.
  const std::string claimed(40, 'f');
  const int impostorIndex = lan_->addHost();
  ASSERT_GE(impostorIndex, 0);
  Host& impostor = start(impostorIndex, "Mallory", {"--claim", claimed});
  ASSERT_TRUE(impostor.ready()) << impostor.dump();
  ASSERT_EQ(impostor.fingerprint, claimed);
  ASSERT_NE(impostor.certificateFingerprint, claimed);
  const std::string refused = "[TCP] Failed /HELLO to " + impostor.ip +
                              ":41288: certificate fingerprint mismatch: expected " + claimed +
                              ", presented " + impostor.certificateFingerprint;
  for (int i = 1; i < 3; ++i) EXPECT_TRUE(host(i).waitForLog(refused, findLimit)) << all();

  // Alpha scans its /24: both peers, and the impostor's claim does not match its certificate.
  const auto scanStart = monotonicMs();
  const auto beforeScan = host(0).mark();
  const auto scanned = host(0).command(
      "scan", "scanned", std::chrono::duration_cast<std::chrono::milliseconds>(kScanLimit));
  ASSERT_TRUE(scanned) << all();
  const std::set<std::string> peers{host(1).ip, host(2).ip};
  EXPECT_EQ(ips(*scanned), peers) << all();
  const auto bothFound = host(0).waitForDevices(
      [&](const std::set<std::string>& l) { return l == peers; }, 0ms, beforeScan);
  ASSERT_TRUE(bothFound) << all();
  std::printf("the /24 scan listed both peers after %lld ms and ended after %lld ms\n",
              static_cast<long long>(bothFound->at("ms").as_int64() - scanStart),
              static_cast<long long>(scanned->at("tookMs").as_int64()));
  EXPECT_TRUE(host(0).logged("[TCP] Certificate fingerprint mismatch from " + impostor.ip +
                             ": expected DTO " + claimed + ", observed TLS " +
                             impostor.certificateFingerprint))
      << all();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(host(i).everListed(impostor.ip)) << all();

  // Info probes that expect a fingerprint: the certificate is checked in the handshake, the
  // reply's claim after it.
  struct Case {
    const char* name;
    std::string ip;
    std::string expected;
    bool found;
    std::string line;
  };
  const Case cases[] = {
      {"the peer as expected", host(1).ip, host(1).fingerprint, true, ""},
      {"the expected letters in upper case", host(1).ip, upper(host(1).fingerprint), true, ""},
      {"another certificate than expected", host(1).ip, host(2).fingerprint, false, ""},
      {"the impostor's own certificate, but it claims another", impostor.ip,
       impostor.certificateFingerprint, false,
       "[TCP] Device fingerprint mismatch from " + impostor.ip + ": expected " +
           impostor.certificateFingerprint + ", got " + claimed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto probed = host(0).command("probe " + c.ip + " " + c.expected, "probed");
    ASSERT_TRUE(probed) << all();
    EXPECT_EQ(ips(*probed).count(c.ip), c.found ? 1u : 0u);
    if (!c.line.empty()) {
      EXPECT_TRUE(host(0).logged(c.line)) << all();
    }
  }
}

TEST_F(HostsNetwork, AKilledHostIsRemovedWithinTheHeartbeatBound) {
  // One after another, so that Alpha and Beta hear Gamma's announcement.
  for (int i = 0; i < 3; ++i) {
    start(i, kAliases[i]);
    ASSERT_TRUE(host(i).ready()) << all();
  }
  const std::string gamma = host(2).ip;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(
        host(i).waitForDevices([&](const std::set<std::string>& l) { return l.count(gamma); },
                               std::chrono::duration_cast<std::chrono::milliseconds>(kFindLimit)))
        << all();
  }
  // Alpha forgets the announcements and lists its peers by probes alone.
  const auto scanned = host(0).command(
      "scan", "scanned", std::chrono::duration_cast<std::chrono::milliseconds>(kScanLimit));
  ASSERT_TRUE(scanned) << all();
  ASSERT_TRUE(ips(*scanned).count(gamma)) << all();

  host(2).kill();
  const auto killed = monotonicMs();
  // Both move their discovery clocks on one heartbeat at a time.
  std::optional<std::int64_t> removedAt[2];
  const auto step = std::chrono::seconds(kHeartbeatInterval).count();
  for (int n = 0; n < kMaxHeartbeatSteps && !(removedAt[0] && removedAt[1]); ++n) {
    for (int i = 0; i < 2; ++i) {
      if (removedAt[i]) continue;
      const auto pass = host(i).command("heartbeat " + std::to_string(step), "heartbeat");
      ASSERT_TRUE(pass) << all();
      if (!ips(*pass).count(gamma)) removedAt[i] = pass->at("offset").as_int64();
    }
  }
  ASSERT_TRUE(removedAt[0] && removedAt[1]) << all();
  std::printf(
      "a killed host was removed after %lld s of discovery time by probes alone, %lld s "
      "with a UDP sighting (%lld ms of real time)\n",
      static_cast<long long>(*removedAt[0]), static_cast<long long>(*removedAt[1]),
      static_cast<long long>(monotonicMs() - killed));
  EXPECT_LE(*removedAt[0], std::chrono::seconds(kProbeOnlyRemovalBound).count());
  EXPECT_LE(*removedAt[1], std::chrono::seconds(kSightedRemovalBound).count());
  // The sighting earns a second chance: Beta keeps Gamma past its first failed check.
  EXPECT_GT(*removedAt[1], std::chrono::seconds(kCheckIntervalWithSighting).count());
  EXPECT_TRUE(host(0).logged("[TCP] Removed Gamma, " + gamma + " after 1 failed heartbeat checks"))
      << all();
  EXPECT_TRUE(host(1).logged("[TCP] Removed Gamma, " + gamma + " after 2 failed heartbeat checks"))
      << all();
  // The peer that still answers stays on both lists.
  EXPECT_EQ(host(0).listed(), (std::set<std::string>{host(1).ip}));
  EXPECT_EQ(host(1).listed(), (std::set<std::string>{host(0).ip}));
}

}  // namespace
}  // namespace qv
