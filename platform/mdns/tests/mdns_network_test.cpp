// Browser and responder over real sockets, in network namespaces this test creates: a
// bridge namespace with one veth pair per host namespace, so multicast crosses hosts the
// way it does on a LAN. Nothing is sent from the namespace the test was started in.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/mdns/mdns_browser.hpp"
#include "platform/mdns/mdns_responder.hpp"

namespace qv::mdns {
namespace {

using namespace std::chrono_literals;

constexpr const char* kType = "_kavrel-zentrove._tcp";
constexpr auto kFindLimit = 3s;
constexpr auto kEventLimit = 8s;
constexpr const char* kPython = "/usr/bin/python3";

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Host namespaces <prefix>0, <prefix>1, ... with eth0 at 10.77.0.(i+1)/24, joined by a
// bridge in <prefix>br. Removed again when the object goes, also after a failed test.
class Lan {
 public:
  explicit Lan(int hosts) : prefix_(std::string(kPrefix) + std::to_string(::getpid()) + "h") {
    removeAbandoned();
    teardown();
    ok_ = run("ip netns add " + bridgeNs()) &&
          run("ip -n " + bridgeNs() + " link add br0 type bridge") &&
          run("ip -n " + bridgeNs() + " link set br0 type bridge mcast_snooping 0") &&
          run("ip -n " + bridgeNs() + " link set br0 up");
    for (int i = 0; ok_ && i < hosts; ++i) {
      const std::string ns = host(i);
      const std::string port = "p" + std::to_string(i);
      ok_ = run("ip netns add " + ns) &&
            run("ip -n " + bridgeNs() + " link add " + port + " type veth peer name eth0 netns " +
                ns) &&
            run("ip -n " + bridgeNs() + " link set " + port + " master br0 up") &&
            run("ip -n " + ns + " addr add " + address(i) + "/24 dev eth0") &&
            run("ip -n " + ns + " link set eth0 up") && run("ip -n " + ns + " link set lo up");
      hosts_ = i + 1;
    }
  }
  ~Lan() { teardown(); }
  bool ok() const { return ok_; }
  std::string host(int i) const { return prefix_ + std::to_string(i); }
  static std::string address(int i) { return "10.77.0." + std::to_string(i + 1); }

 private:
  static constexpr const char* kPrefix = "qvmdns";
  std::string bridgeNs() const { return prefix_ + "br"; }
  // Namespaces left by a run that crashed: their process is gone.
  static void removeAbandoned() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kPrefix, 0) != 0) continue;
      const int pid = std::atoi(name.c_str() + std::strlen(kPrefix));
      if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) run("ip netns del " + name);
    }
  }
  void teardown() {
    for (int i = 0; i < std::max(hosts_, 4); ++i) run("ip netns del " + host(i));
    run("ip netns del " + bridgeNs());
  }
  std::string prefix_;
  int hosts_ = 0;
  bool ok_ = false;
};

// An io_context on a thread that lives in one network namespace; sockets made by
// work posted here belong to that namespace.
class HostLoop {
 public:
  explicit HostLoop(const std::string& ns) : work_(asio::make_work_guard(io_)) {
    std::promise<bool> entered;
    auto result = entered.get_future();
    thread_ = std::thread([this, ns, p = std::move(entered)]() mutable {
      const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
      if (fd >= 0) ::close(fd);
      p.set_value(ok);
      if (ok) io_.run();
    });
    ok_ = result.get();
  }
  bool ok() const { return ok_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

  template <class F>
  auto call(F f) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    asio::post(io_, [task] { (*task)(); });
    return result.get();
  }
  ~HostLoop() {
    if (ok_) call([this] { objects_.clear(); });
    work_.reset();
    io_.stop();
    thread_.join();
  }
  template <class T>
  T coro(asio::awaitable<T> a) {
    return asio::co_spawn(io_, std::move(a), asio::use_future).get();
  }
  // Keeps an object alive until the loop ends, destroyed on the loop's thread.
  template <class T>
  T* keep(std::unique_ptr<T> object) {
    T* raw = object.get();
    objects_.push_back(std::shared_ptr<void>(std::move(object)));
    return raw;
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  std::vector<std::shared_ptr<void>> objects_;
  bool ok_ = false;
};

// Browse events gathered from the loop thread, waited for from the test thread.
class EventLog {
 public:
  MdnsBrowser::Handler handler() {
    return [this](const BrowseEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
      changed_.notify_all();
    };
  }
  std::optional<BrowseEvent> waitFor(BrowseEventKind kind, const std::string& instance,
                                     std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    std::optional<BrowseEvent> hit;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_) {
        if (e.kind == kind && e.service.instanceName == instance) {
          hit = e;
          return true;
        }
      }
      return false;
    });
    return hit;
  }
  int count(BrowseEventKind kind, const std::string& instance) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(events_.begin(), events_.end(), [&](const BrowseEvent& e) {
          return e.kind == kind && e.service.instanceName == instance;
        }));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BrowseEvent> events_;
};

ServiceRegistration registration(const std::string& name, uint16_t port, const std::string& fp) {
  return ServiceRegistration{name, kType, port, {{"v", "L10"}, {"fp", fp}, {"ip4", "10.77.0.9"}}};
}

class MdnsNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
    lan_ = std::make_unique<Lan>(3);
    if (!lan_->ok()) GTEST_SKIP() << "cannot create network namespaces (ip netns)";
  }
  void TearDown() override {
    loops_.clear();
    lan_.reset();
  }
  HostLoop& loop(int i) {
    while (static_cast<int>(loops_.size()) <= i) {
      loops_.push_back(std::make_unique<HostLoop>(lan_->host(static_cast<int>(loops_.size()))));
      if (!loops_.back()->ok()) throw std::runtime_error("cannot enter a test namespace");
    }
    return *loops_[i];
  }
  MdnsResponder* responder(int host) {
    HostLoop& l = loop(host);
    return l.call([&] { return l.keep(std::make_unique<MdnsResponder>(l.executor())); });
  }
  MdnsBrowser* browser(int host, EventLog& log) {
    HostLoop& l = loop(host);
    return l.call([&] {
      auto* b = l.keep(std::make_unique<MdnsBrowser>(l.executor()));
      b->start(kType, log.handler());
      return b;
    });
  }
  std::string advertise(int host, MdnsResponder* r, ServiceRegistration reg,
                        MdnsResponder::Handler h = {}) {
    return loop(host).coro(r->advertise(std::move(reg), std::move(h)));
  }

  std::unique_ptr<Lan> lan_;
  std::vector<std::unique_ptr<HostLoop>> loops_;
};

TEST_F(MdnsNetwork, TwoInstancesFindAndResolveEachOther) {
  EventLog logA, logB;
  auto* ra = responder(0);
  auto* rb = responder(1);
  const auto start = std::chrono::steady_clock::now();
  browser(0, logA);
  browser(1, logB);
  EXPECT_EQ(advertise(0, ra, registration("Alpha", 41288, "AAAA")), "Alpha");
  EXPECT_EQ(advertise(1, rb, registration("Beta", 41300, "BBBB")), "Beta");

  auto beta = logA.waitFor(BrowseEventKind::resolved, "Beta",
                           kFindLimit - (std::chrono::steady_clock::now() - start));
  auto alpha = logB.waitFor(BrowseEventKind::resolved, "Alpha",
                            kFindLimit - (std::chrono::steady_clock::now() - start));
  ASSERT_TRUE(beta) << "Alpha's browser did not resolve Beta within 3 s";
  ASSERT_TRUE(alpha) << "Beta's browser did not resolve Alpha within 3 s";
  EXPECT_EQ(beta->service.port, 41300);
  EXPECT_EQ(beta->service.serviceType, kType);
  EXPECT_EQ(beta->service.addresses, std::vector{asio::ip::make_address_v4(Lan::address(1))});
  EXPECT_EQ(beta->service.txt, (std::map<std::string, std::string>{
                                   {"v", "L10"}, {"fp", "BBBB"}, {"ip4", "10.77.0.9"}}));
  EXPECT_EQ(beta->service.hostName, loop(1).call([&] { return rb->hostName(); }));
  EXPECT_EQ(beta->service.hostName.rfind("quorvane-", 0), 0u);
  EXPECT_EQ(alpha->service.port, 41288);
  // Complete records in the announcement: found, then resolved, with no extra asking.
  EXPECT_EQ(logA.count(BrowseEventKind::found, "Beta"), 1);

  // A goodbye ends the service for the other side.
  loop(1).coro(rb->stop());
  EXPECT_TRUE(logA.waitFor(BrowseEventKind::lost, "Beta", kEventLimit))
      << "goodbye not reported lost";
  EXPECT_EQ(logA.count(BrowseEventKind::lost, "Alpha"), 0);
}

TEST_F(MdnsNetwork, ChangedRecordsAreReportedUpdatedAndResolvedAgain) {
  EventLog log;
  auto* r = responder(1);
  browser(0, log);
  advertise(1, r, registration("Gamma", 41300, "CCCC"));
  ASSERT_TRUE(log.waitFor(BrowseEventKind::resolved, "Gamma", kEventLimit));
  loop(1).coro(r->stop());
  // The same name comes back from another host with another port.
  auto* again = responder(2);
  advertise(2, again, registration("Gamma", 41400, "CCCC"));
  auto deadline = std::chrono::steady_clock::now() + kEventLimit;
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    seen = log.count(BrowseEventKind::resolved, "Gamma") >= 2;
  }
  EXPECT_TRUE(seen) << "the service on its new host was not resolved";
}

TEST_F(MdnsNetwork, NameTakenOnTheNetworkIsRenamed) {
  EventLog log;
  browser(2, log);
  auto* first = responder(0);
  EXPECT_EQ(advertise(0, first, registration("Desk", 41288, "AAAA")), "Desk");
  auto* second = responder(1);
  std::vector<AdvertiseEvent> events;
  EXPECT_EQ(advertise(1, second, registration("Desk", 41300, "BBBB"),
                      [&](const AdvertiseEvent& e) { events.push_back(e); }),
            "Desk (2)");
  ASSERT_EQ(loop(1).call([&] { return events.size(); }), 1u);
  EXPECT_EQ(events[0].kind, AdvertiseEventKind::nameConflict);
  EXPECT_EQ(events[0].name, "Desk");
  auto renamed = log.waitFor(BrowseEventKind::resolved, "Desk (2)", kEventLimit);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->service.port, 41300);
  auto original = log.waitFor(BrowseEventKind::resolved, "Desk", kEventLimit);
  ASSERT_TRUE(original);
  EXPECT_EQ(original->service.port, 41288);
}

TEST_F(MdnsNetwork, SimultaneousProbesForOneNameEndWithTwoNames) {
  auto* a = responder(0);
  auto* b = responder(1);
  auto fa = asio::co_spawn(loop(0).executor(), a->advertise(registration("Twin", 1, "A")),
                           asio::use_future);
  auto fb = asio::co_spawn(loop(1).executor(), b->advertise(registration("Twin", 2, "B")),
                           asio::use_future);
  std::set<std::string> names{fa.get(), fb.get()};
  EXPECT_EQ(names, (std::set<std::string>{"Twin", "Twin (2)"}));
}

TEST_F(MdnsNetwork, TwoInstancesInOneNamespaceShareThePort) {
  EventLog log;
  auto* r = responder(0);
  browser(0, log);
  advertise(0, r, registration("Local", 41288, "LLLL"));
  EXPECT_TRUE(log.waitFor(BrowseEventKind::resolved, "Local", kFindLimit));
}

// --- Interoperation with python3-zeroconf --------------------------------------------

class PythonScript {
 public:
  PythonScript(const std::string& ns, const std::string& body, const std::string& args) {
    path_ = std::filesystem::temp_directory_path() /
            ("qv_mdns_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".py");
    std::ofstream(path_) << body;
    pipe_ = ::popen(
        ("ip netns exec " + ns + " " + kPython + " " + path_.string() + " " + args + " 2>&1")
            .c_str(),
        "r");
  }
  ~PythonScript() {
    finish();
    std::filesystem::remove(path_);
  }
  std::string readLine() {
    char buffer[4096];
    if (pipe_ == nullptr || std::fgets(buffer, sizeof buffer, pipe_) == nullptr) return {};
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    output_ += line + "\n";
    return line;
  }
  std::string finish() {
    if (pipe_ != nullptr) {
      while (!readLine().empty()) {
      }
      ::pclose(pipe_);
      pipe_ = nullptr;
    }
    return output_;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
  FILE* pipe_ = nullptr;
  std::string output_;
};

bool zeroconfAvailable() {
  return run(std::string(kPython) + " -c 'import zeroconf'");
}

constexpr const char* kPythonBrowse = R"(
import sys, time
from zeroconf import Zeroconf, ServiceBrowser, IPVersion
TYPE = "_kavrel-zentrove._tcp.local."
zc = Zeroconf(ip_version=IPVersion.V4Only)
found = []
class Listener:
    def add_service(self, zc, t, name): found.append(name)
    def update_service(self, zc, t, name): pass
    def remove_service(self, zc, t, name): pass
browser = ServiceBrowser(zc, TYPE, Listener())
deadline = time.time() + 10
done = False
while time.time() < deadline and not done:
    for name in list(found):
        info = zc.get_service_info(TYPE, name, timeout=3000)
        if info is None:
            continue
        print("name=" + name)
        print("port=%d" % info.port)
        print("server=" + info.server)
        for a in info.parsed_addresses():
            print("address=" + a)
        for k, v in sorted(info.properties.items()):
            print("txt:%s=%s" % (k.decode(), (v or b"").decode()))
        done = True
        break
    time.sleep(0.1)
print("end")
sys.stdout.flush()
zc.close()
)";

constexpr const char* kPythonRegister = R"(
import os, sys, socket, time
from zeroconf import Zeroconf, ServiceInfo, IPVersion
TYPE = "_kavrel-zentrove._tcp.local."
quit_file, address = sys.argv[1], sys.argv[2]
zc = Zeroconf(ip_version=IPVersion.V4Only)
info = ServiceInfo(TYPE, "Py Peer." + TYPE, port=41300, addresses=[socket.inet_aton(address)],
                   properties={"v": "L10", "fp": "PYFP", "ip4": address}, server="pypeer.local.")
zc.register_service(info)
print("ready")
sys.stdout.flush()
deadline = time.time() + 30
while time.time() < deadline and not os.path.exists(quit_file):
    time.sleep(0.05)
zc.unregister_service(info)
zc.close()
print("end")
)";

TEST_F(MdnsNetwork, ZeroconfBrowsesOurServiceAndReadsItsTxt) {
  if (!zeroconfAvailable()) GTEST_SKIP() << "python3-zeroconf is not installed";
  auto* r = responder(0);
  advertise(0, r, registration("Alpha", 41288, "AB:CD"));
  PythonScript script(lan_->host(2), kPythonBrowse, "");
  const std::string out = script.finish();
  EXPECT_NE(out.find("name=Alpha._kavrel-zentrove._tcp.local."), std::string::npos) << out;
  EXPECT_NE(out.find("port=41288"), std::string::npos) << out;
  EXPECT_NE(out.find("address=" + Lan::address(0)), std::string::npos) << out;
  EXPECT_NE(out.find("txt:v=L10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("txt:fp=AB:CD\n"), std::string::npos) << out;
  EXPECT_NE(out.find("txt:ip4=10.77.0.9\n"), std::string::npos) << out;
}

TEST_F(MdnsNetwork, WeFindAndResolveAZeroconfService) {
  if (!zeroconfAvailable()) GTEST_SKIP() << "python3-zeroconf is not installed";
  EventLog log;
  browser(0, log);
  const auto quit =
      std::filesystem::temp_directory_path() / ("qv_mdns_quit_" + std::to_string(::getpid()));
  std::filesystem::remove(quit);
  PythonScript script(lan_->host(2), kPythonRegister, quit.string() + " " + Lan::address(2));
  ASSERT_EQ(script.readLine(), "ready") << script.finish();
  auto peer = log.waitFor(BrowseEventKind::resolved, "Py Peer", kEventLimit);
  std::ofstream(quit).put('\n');
  ASSERT_TRUE(peer) << script.finish();
  EXPECT_EQ(peer->service.port, 41300);
  EXPECT_EQ(peer->service.hostName, "pypeer.local");
  EXPECT_EQ(peer->service.addresses, std::vector{asio::ip::make_address_v4(Lan::address(2))});
  EXPECT_EQ(peer->service.txt, (std::map<std::string, std::string>{
                                   {"v", "L10"}, {"fp", "PYFP"}, {"ip4", Lan::address(2)}}));
  EXPECT_TRUE(log.waitFor(BrowseEventKind::lost, "Py Peer", kEventLimit))
      << "zeroconf's goodbye was not reported lost";
  script.finish();
  std::filesystem::remove(quit);
}

}  // namespace
}  // namespace qv::mdns
