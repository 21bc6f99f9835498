// MdnsServiceImpl against a fake browser, responder, timer, clock and discovery ports: the
// browse chain and its recovery, ranking, verification, and advertising.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <tuple>

#include "discovery/mdns_service_impl.hpp"
#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOwn = "0f0f0f";
// Contains letters on purpose, so that tests can present the same fingerprint as ABCDEF0123 and
// check that case is ignored.
constexpr const char* kPeerFp = "abcdef0123";

// A gate that held coroutines wait at until the test opens it.
struct Gate {
  explicit Gate(asio::any_io_executor executor) : executor(std::move(executor)) {}
  // Holds its own reference to the event, because open() drops the gate's reference while
  // coroutines may still be waiting on it. With no event set it passes without suspending.
  asio::awaitable<void> pass() {
    if (auto opening = opened) co_await opening->wait();
  }
  // An event fires once, so each closing makes a new one. Close only an open gate: a second close
  // would replace the event, and coroutines waiting on the first would never be woken.
  void close() { opened = std::make_shared<OneShotEvent>(executor); }
  void open() {
    // The member is cleared before the event is set, so a coroutine that arrives from then on goes
    // straight through. Opening an open gate does nothing.
    if (auto opening = std::exchange(opened, nullptr)) opening->set();
  }
  asio::any_io_executor executor;
  std::shared_ptr<OneShotEvent> opened;  // none while the gate is open
};

// The service's view of the rest of discovery. Calls are recorded in vectors for the tests to
// compare, while names, addresses, listed devices and hello replies are whatever the test has put
// in the fields.
struct FakePorts : MdnsServicePorts {
  explicit FakePorts(asio::any_io_executor executor) : gate(executor) {}
  std::string ownFingerprint() const override { return kOwn; }
  std::string deviceName() const override { return name; }
  std::vector<std::string> localIps() const override { return locals; }
  void networkLog(std::string line) override { lines.push_back(std::move(line)); }
  std::optional<Device> deviceByFingerprint(const std::string& fp) const override {
    for (const auto& d : listed) {
      // An empty fingerprint matches nothing, not even a listed device whose own fingerprint is
      // empty. The comparison ignores case and, having both end iterators, treats different
      // lengths as unequal.
      if (!fp.empty() &&
          std::equal(d.fingerprint.begin(), d.fingerprint.end(), fp.begin(), fp.end(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return d;
      }
    }
    return std::nullopt;
  }
  void markPresence(const std::string& fp) override { presence.push_back(fp); }
  void markDeviceLost(const std::string& fp, const std::string& ip, std::int64_t port) override {
    lost.emplace_back(fp, ip, port);
  }
  asio::awaitable<std::optional<Device>> sendHello(std::string ip, std::int64_t port,
                                                   std::optional<std::string> expected) override {
    // Recorded before the gate, so a test that holds the gate shut can still see which probes have
    // begun.
    hellos.push_back(ip + ":" + std::to_string(port));
    expectations.push_back(expected);
    co_await gate.pass();
    // Read after the gate, so a test may set or change the reply while the probe is held. No
    // function means the peer does not answer; a function that throws makes the probe itself fail.
    if (!answer) co_return std::nullopt;
    co_return answer(ip, port);
  }
  std::size_t count(std::string_view prefix) const {
    // Matches the start of a line, so a test can count one kind of message without spelling out
    // its variable end.
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
  }

  std::string name = "Den";
  std::vector<std::string> locals;
  std::vector<std::string> lines;
  std::vector<Device> listed;
  std::vector<std::string> presence;
  std::vector<std::tuple<std::string, std::string, std::int64_t>> lost;
  std::vector<std::string> hellos;
  std::vector<std::optional<std::string>> expectations;
  std::function<std::optional<Device>(const std::string&, std::int64_t)> answer;
  Gate gate;
};

// Declared early because the fakes keep a reference to Lab and Lab's constructor creates them; the
// fakes' bodies that use Lab's fields therefore come after its definition.
struct Lab;

// A browser that sends no queries: the test plays the network by calling the stored handler
// through Lab::emit. It enters itself in lab.browsers while it lives, so tests can tell whether
// the service has released it.
class FakeBrowser : public mdns::MdnsBrowser {
 public:
  FakeBrowser(asio::any_io_executor executor, Lab& lab);
  ~FakeBrowser() override;
  void start(const std::string& type, Handler handler) override;
  void resolve(const std::string& name) override { resolves.push_back(name); }
  void stop() override { running_ = false; }
  bool running() const override { return running_; }

  Lab& lab;
  std::string type;
  Handler handler;
  std::vector<std::string> resolves;
  bool running_ = false;
};

// Keeps the registration and handler it was given, so tests can inspect the record and raise
// events as the network would. Like FakeBrowser, it is on the lab's list only while it lives.
class FakeResponder : public mdns::MdnsResponder {
 public:
  FakeResponder(asio::any_io_executor executor, Lab& lab);
  ~FakeResponder() override;
  asio::awaitable<std::string> advertise(mdns::ServiceRegistration service,
                                         Handler handler) override;
  asio::awaitable<void> stop() override {
    stopped = true;
    co_return;
  }
  // True from construction until stop(), even while advertise() is still held at the gate or has
  // failed.
  bool advertising() const override { return !stopped; }

  Lab& lab;
  mdns::ServiceRegistration registration;
  Handler handler;
  bool stopped = false;
};

struct Timer {
  std::chrono::milliseconds delay;
  std::function<void()> fire;
  // Recorded only: a cancelled timer can still be fired, which is how a test imitates a timer that
  // expired just before its cancellation.
  bool cancelled = false;
};

// The service on an io_context the test drives by polling, with every collaborator faked.
struct Lab {
  // Every factory and callback given to the service captures this Lab, so the Lab must not move
  // and must outlive the service. Nothing here waits for real time: timers fire when a test fires
  // them and the clock moves when a test moves it.
  Lab() : ports(std::make_shared<FakePorts>(io.get_executor())), advertiseGate(io.get_executor()) {
    log::setConsoleEnabled(false);
    sink = log::addSink([this](const log::Record& r) {
      // Keeps just the warnings of the Mdns logger; the lines meant for the network log go to
      // ports->lines instead.
      if (r.loggerName == "Mdns" && r.level == log::Level::warning) warnings.push_back(r.message);
    });
    MdnsPlatform platform;
    platform.makeBrowser = [this]() -> std::unique_ptr<mdns::MdnsBrowser> {
      return std::make_unique<FakeBrowser>(io.get_executor(), *this);
    };
    platform.makeResponder = [this]() -> std::unique_ptr<mdns::MdnsResponder> {
      return std::make_unique<FakeResponder>(io.get_executor(), *this);
    };
    platform.startTimer = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      timers.push_back(std::make_shared<Timer>(Timer{delay, std::move(fire)}));
      // The cancel function holds a weak pointer, so calling it after the Lab's list has gone is
      // harmless. It marks the timer and leaves it in the list, where delays() still counts it.
      std::weak_ptr<Timer> weak = timers.back();
      return std::function<void()>([weak] {
        if (auto t = weak.lock()) t->cancelled = true;
      });
    };
    platform.now = [this] { return clock; };
    service = std::make_shared<MdnsServiceImpl>(io.get_executor(), ports, platform);
  }
  ~Lab() {
    // Let every held coroutine finish while the fakes they reach still exist.
    ports->gate.open();
    // Coroutines may be held in FakeResponder::advertise as well, so both gates are opened before
    // the loop is drained.
    advertiseGate.open();
    drain();
    // Released only after the held coroutines have finished; the second drain then runs whatever
    // the release has queued, while ports and the other fields still exist.
    service.reset();
    drain();
    // The sink writes to warnings through this, so it has to be removed before the fields are
    // destroyed. The console setting is shared by the whole process and is switched on again for
    // the tests that follow.
    log::removeSink(sink);
    log::setConsoleEnabled(true);
  }

  void drain() {
    // An io_context that has run out of work counts as stopped, and poll() would then return at
    // once without running new handlers. poll() runs what is ready and does not wait.
    io.restart();
    io.poll();
  }
  // Spawns the call and runs the loop until nothing is ready; answers whether it completed.
  bool call(asio::awaitable<void> task) {
    // Shared, because a coroutine held at a gate outlives this call: call() then answers false,
    // and the flag is written later when the gate opens.
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing and takes the task and the flag as parameters, so both live in
    // the coroutine's frame after the lambda itself has gone. If the task throws, the flag stays
    // false.
    auto wrapped = [](asio::awaitable<void> inner,
                      std::shared_ptr<bool> flag) -> asio::awaitable<void> {
      co_await std::move(inner);
      *flag = true;
    };
    auto run = wrapped(std::move(task), done);
    spawnDetached(io, "a test's coroutine", std::move(run));
    drain();
    return *done;
  }
  FakeBrowser* browser() { return browsers.empty() ? nullptr : browsers.back(); }
  void emit(mdns::BrowseEvent event) {
    // A failed assertion here leaves emit() but not the test that called it.
    ASSERT_NE(browser(), nullptr);
    // A copy, because handling an error can make the service release this browser, and the stored
    // function would be destroyed while it runs.
    auto handler = browser()->handler;
    handler(event);
    drain();
  }
  void fireLastTimer() {
    ASSERT_FALSE(timers.empty());
    // A copied pointer keeps the timer alive while its callback runs, since the callback may start
    // another timer and make the vector reallocate. The cancelled mark is deliberately not looked
    // at.
    auto timer = timers.back();
    timer->fire();
    drain();
  }
  // The delays of every timer started so far, fired and cancelled ones included, so a test can
  // compare the whole back-off sequence at once.
  std::vector<std::chrono::milliseconds> delays() const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& t : timers) out.push_back(t->delay);
    return out;
  }

  // Declared first and therefore destroyed last: the gates, the service and the fakes use
  // executors that belong to it.
  asio::io_context io;
  std::shared_ptr<FakePorts> ports;
  std::shared_ptr<MdnsServiceImpl> service;
  std::vector<FakeBrowser*> browsers;  // live ones only
  // Counts every browser created, also those whose start failed and those already released, unlike
  // the list above.
  int browsersMade = 0;
  // How many of the coming browser starts are to throw; each failing start uses up one.
  int failStarts = 0;
  std::vector<FakeResponder*> responders;
  int respondersMade = 0;
  bool failAdvertise = false;
  // The name advertise() answers instead of the requested one, as if the responder had renamed the
  // service while claiming it.
  std::optional<std::string> claimedName;
  Gate advertiseGate;
  std::vector<std::shared_ptr<Timer>> timers;
  // What the service sees as the current time. It stands still unless a test adds to it.
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::string> warnings;
  int sink = -1;
};

FakeBrowser::FakeBrowser(asio::any_io_executor executor, Lab& l) : MdnsBrowser(executor), lab(l) {
  lab.browsers.push_back(this);
  ++lab.browsersMade;
}
FakeBrowser::~FakeBrowser() {
  std::erase(lab.browsers, this);
}
void FakeBrowser::start(const std::string& t, Handler h) {
  // Throws before type, handler or running_ is set, so a browser that failed to start is left with
  // no handler and not running.
  if (lab.failStarts > 0) {
    --lab.failStarts;
    throw mdns::MdnsError(mdns::MdnsErrorCode::socket, "no socket");
  }
  type = t;
  handler = std::move(h);
  running_ = true;
  // The started event is delivered from inside start(), so the service's handler has to cope with
  // being called before start() has returned.
  handler(mdns::BrowseEvent{mdns::BrowseEventKind::started, {}, {}, {}});
}

FakeResponder::FakeResponder(asio::any_io_executor executor, Lab& l)
    : MdnsResponder(executor), lab(l) {
  lab.responders.push_back(this);
  ++lab.respondersMade;
}
FakeResponder::~FakeResponder() {
  std::erase(lab.responders, this);
}
asio::awaitable<std::string> FakeResponder::advertise(mdns::ServiceRegistration service,
                                                      Handler h) {
  // Stored before the gate, so the record can be read while the start is held; whether it fails is
  // decided after the gate.
  registration = service;
  handler = std::move(h);
  co_await lab.advertiseGate.pass();
  if (lab.failAdvertise) throw mdns::MdnsError(mdns::MdnsErrorCode::socket, "no socket");
  co_return lab.claimedName.value_or(service.instanceName);
}

mdns::ServiceInfo peerService(std::string name, std::map<std::string, std::string> txt,
                              std::vector<std::string> addresses = {}, uint16_t port = 41288) {
  mdns::ServiceInfo s;
  s.instanceName = std::move(name);
  s.serviceType = std::string(kMdnsServiceType);
  s.port = port;
  s.txt = std::move(txt);
  // make_address_v4 throws on text that is not an IPv4 address, so unusable addresses can be
  // tested only through the ip4 text entry.
  for (const auto& a : addresses) s.addresses.push_back(asio::ip::make_address_v4(a));
  return s;
}

mdns::BrowseEvent event(mdns::BrowseEventKind kind, mdns::ServiceInfo service = {}) {
  return mdns::BrowseEvent{kind, std::move(service), {}, {}};
}

// Same event kind for fatal and harmless errors: the code tells them apart. A socket error ends
// the browse, a resolve error is merely logged.
mdns::BrowseEvent streamError(std::string text, mdns::MdnsErrorCode code) {
  return mdns::BrowseEvent{mdns::BrowseEventKind::error, {}, std::move(text), code};
}

Device peerDevice(std::string ip, std::int64_t port, std::string fp = kPeerFp) {
  Device d;
  d.ip = std::move(ip);
  d.port = port;
  d.fingerprint = std::move(fp);
  d.alias = "Peer";
  return d;
}

// ---- Ranking ----

TEST(MdnsRanking, CandidatesAreRankedByScoreKeepingCollectionOrderOnTies) {
  struct Case {
    const char* what;
    std::optional<std::string> ip4;
    std::vector<std::string> addresses;
    std::vector<std::string> locals;
    std::optional<std::string> known;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"same /24 as the first local beats the second",
       "192.168.1.20, 10.0.0.5",
       {},
       {"10.0.0.7", "192.168.1.3"},
       {},
       {"10.0.0.5", "192.168.1.20"}},
      {"the listed address wins",
       "10.0.0.5,192.168.1.20",
       {},
       {"10.0.0.7"},
       "192.168.1.20",
       {"192.168.1.20", "10.0.0.5"}},
      {"same /16 beats a plain private address",
       "192.168.9.9,10.1.0.5",
       {},
       {"10.1.7.7"},
       {},
       {"10.1.0.5", "192.168.9.9"}},
      {"ip4 keeps only private unicast hosts",
       "8.8.8.8,127.0.0.1,10.0.0.255,224.0.0.251,junk,,10.0.0.9",
       {},
       {},
       {},
       {"10.0.0.9"}},
      {"host addresses follow without repeats; link-local and public come last",
       "10.0.0.9",
       {"203.0.113.7", "169.254.3.4", "10.0.0.9", "192.168.5.5"},
       {},
       {},
       {"10.0.0.9", "192.168.5.5", "169.254.3.4", "203.0.113.7"}},
      {"nothing usable", "example.local", {}, {"10.0.0.7"}, {}, {}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> txt;
    if (c.ip4) txt["ip4"] = *c.ip4;
    EXPECT_EQ(rankCandidateAddresses(peerService("P", txt, c.addresses), c.locals, c.known),
              c.expected)
        << c.what;
  }
}

TEST(MdnsRanking, ScoreRules) {
  const std::vector<std::string> locals = {"192.168.1.3", "10.0.0.7", "10.1.2.3"};
  const std::vector<std::tuple<std::string, std::optional<std::string>, int>> cases = {
      {"10.0.0.5", "10.0.0.5", 1000}, {"192.168.1.9", {}, 900},
      {"10.0.0.5", {}, 899},          {"10.1.9.9", {}, 698},
      {"10.9.9.9", {}, 300},          {"172.20.1.1", {}, 300},
      {"172.32.1.1", {}, 0},          {"169.254.1.1", {}, 100},
      {"10.0.0.256", {}, 0},          {"10.0.0", {}, 0},
  };
  for (const auto& [candidate, known, score] : cases) {
    EXPECT_EQ(candidateScore(candidate, locals, known), score) << candidate;
  }
}

// ---- Browse chain and recovery ----

TEST(MdnsBrowse, StartFailuresAreRetriedAfter1_2_4SecondsThenGivenUpUntilTheNextStart) {
  Lab lab;
  // More than the four starts this part makes: the first one and three retries.
  lab.failStarts = 100;
  // Completes although the browser threw: the failure is logged and scheduled for a retry, not
  // passed to the caller.
  EXPECT_TRUE(lab.call(lab.service->startBrowsing()));
  // Each firing fails again. The first two set the next timer, the third sets none, which is why
  // there are three delays but four failures.
  for (int i = 0; i < 3; ++i) lab.fireLastTimer();
  EXPECT_EQ(lab.delays(), (std::vector<std::chrono::milliseconds>{1s, 2s, 4s}));
  EXPECT_EQ(lab.ports->count("[mDNS] Browse failed: no socket"), 4u);
  EXPECT_EQ(lab.ports->count("[mDNS] Browse recovery stopped after 3 retries; refresh to retry"),
            1u);
  EXPECT_EQ(std::count(lab.warnings.begin(), lab.warnings.end(), "Failed to start mDNS browse"), 4);
  EXPECT_FALSE(lab.service->recoveryPending());
  EXPECT_FALSE(lab.service->browsing());

  // A start asked for by the caller is not blocked by the retries already used up.
  lab.failStarts = 0;
  EXPECT_TRUE(lab.call(lab.service->startBrowsing()));
  EXPECT_TRUE(lab.service->browsing());
  EXPECT_EQ(lab.browser()->type, "_kavrel-zentrove._tcp");
  EXPECT_EQ(lab.ports->count("[mDNS] Browsing _kavrel-zentrove._tcp"), 1u);
}

TEST(MdnsBrowse, StreamFailuresWithinAMinuteBackOffAndALongRunEarnsFreshRetries) {
  Lab lab;
  lab.call(lab.service->startBrowsing());
  // Lets the browse run for the given time on the fake clock, then breaks it.
  const auto failAfter = [&](std::chrono::seconds ran) {
    lab.clock += ran;
    lab.emit(streamError("socket closed", mdns::MdnsErrorCode::socket));
  };
  failAfter(10s);
  EXPECT_FALSE(lab.service->browsing());
  lab.fireLastTimer();
  ASSERT_TRUE(lab.service->browsing());
  failAfter(10s);
  lab.fireLastTimer();
  // One second short of a minute, so it still counts as a quick failure and the delay doubles to 4
  // s.
  failAfter(59s);
  EXPECT_EQ(lab.delays(), (std::vector<std::chrono::milliseconds>{1s, 2s, 4s}));
  lab.fireLastTimer();
  failAfter(60s);  // this one ran a minute: the count starts again
  EXPECT_EQ(lab.delays().back(), 1s);
  EXPECT_EQ(lab.ports->count("[mDNS] Browse failed: socket closed"), 4u);
  EXPECT_EQ(lab.ports->count("[mDNS] Stopped browsing _kavrel-zentrove._tcp"), 4u);
  EXPECT_EQ(lab.ports->count("[mDNS] Browse recovery stopped"), 0u);

  // Three more quick failures and it gives up.
  for (int i = 0; i < 3; ++i) {
    // The retry pending from the 60 s run was the first of a new series. Failures after it set 2 s
    // and 4 s, and the failure after the 4 s retry ends the recovery.
    lab.fireLastTimer();
    failAfter(1s);
  }
  EXPECT_EQ(lab.ports->count("[mDNS] Browse recovery stopped after 3 retries; refresh to retry"),
            1u);
  EXPECT_FALSE(lab.service->recoveryPending());
}

TEST(MdnsBrowse, StopCancelsAPendingRecoveryAndAStaleTimerStartsNothing) {
  Lab lab;
  lab.failStarts = 1;
  lab.call(lab.service->startBrowsing());
  ASSERT_TRUE(lab.service->recoveryPending());
  EXPECT_TRUE(lab.call(lab.service->stopBrowsing()));
  EXPECT_FALSE(lab.service->recoveryPending());
  EXPECT_TRUE(lab.timers.back()->cancelled);
  lab.fireLastTimer();  // as if it fired just before the cancel reached it
  // The one browser made is the one whose start failed; the stale timer did not make a second.
  EXPECT_EQ(lab.browsersMade, 1);
  EXPECT_FALSE(lab.service->browsing());
}

TEST(MdnsBrowse, StartWhileOnAndStopWhileOffDoNothing) {
  Lab lab;
  lab.call(lab.service->startBrowsing());
  lab.call(lab.service->startBrowsing());
  EXPECT_EQ(lab.browsersMade, 1);
  lab.call(lab.service->stopBrowsing());
  lab.call(lab.service->stopBrowsing());
  EXPECT_EQ(lab.ports->count("[mDNS] Stopped browsing"), 1u);
  // A start and a stop put on the chain together end stopped.
  auto start = lab.service->startBrowsing();
  // Both functions are called before either awaitable is run, so the stop is already known when
  // the start gets its turn.
  auto stop = lab.service->stopBrowsing();
  lab.call(std::move(start));
  lab.call(std::move(stop));
  EXPECT_FALSE(lab.service->browsing());
  // Still the browser from the first start: the start overtaken by a stop did not even create one.
  EXPECT_EQ(lab.browsersMade, 1);
}

TEST(MdnsBrowse, ResolveFailuresAreOnlyLogged) {
  Lab lab;
  lab.call(lab.service->startBrowsing());
  lab.emit(streamError("Resolving \"P\" timed out", mdns::MdnsErrorCode::resolve));
  auto failed = event(mdns::BrowseEventKind::resolveFailed, peerService("Peer one", {}));
  lab.emit(failed);
  EXPECT_TRUE(lab.service->browsing());
  EXPECT_TRUE(lab.timers.empty());
  EXPECT_EQ(lab.ports->count("[mDNS] Resolve failed: Resolving \"P\" timed out"), 1u);
  EXPECT_EQ(lab.ports->count("[mDNS] Resolve failed for Peer one"), 1u);
  // Two failures give two lines in the network log but a single warning.
  EXPECT_EQ(lab.warnings, std::vector<std::string>{"mDNS service resolution failed"});
}

TEST(MdnsBrowse, FoundIsResolvedOnlyWithoutAddresses) {
  Lab lab;
  lab.call(lab.service->startBrowsing());
  lab.emit(event(mdns::BrowseEventKind::found, peerService("Bare", {})));
  lab.emit(event(mdns::BrowseEventKind::found, peerService("Known", {}, {"10.0.0.5"})));
  EXPECT_EQ(lab.browser()->resolves, std::vector<std::string>{"Bare"});
}

TEST(MdnsBrowse, EventsOfAnEarlierBrowseAreIgnored) {
  Lab lab;
  lab.ports->answer = [](const std::string& ip, std::int64_t port) { return peerDevice(ip, port); };
  lab.call(lab.service->startBrowsing());
  // Kept from the first browser, which the recovery replaces. Its events must neither start a
  // probe nor be taken for a failure of the new browse.
  auto old = lab.browser()->handler;
  lab.emit(streamError("socket closed", mdns::MdnsErrorCode::socket));
  lab.fireLastTimer();  // same generation, a new browser
  ASSERT_TRUE(lab.service->browsing());
  old(event(mdns::BrowseEventKind::resolved, peerService("P", {{"fp", kPeerFp}}, {"10.0.0.5"})));
  old(streamError("late", mdns::MdnsErrorCode::socket));
  lab.drain();
  EXPECT_TRUE(lab.ports->hellos.empty());
  EXPECT_TRUE(lab.service->browsing());
}

// ---- Verification ----

struct MdnsVerifying : ::testing::Test {
  void SetUp() override {
    lab.ports->locals = {"10.0.0.7", "192.168.1.3"};
    lab.call(lab.service->startBrowsing());
  }
  void resolved(const mdns::ServiceInfo& s) { lab.emit(event(mdns::BrowseEventKind::resolved, s)); }
  Lab lab;
};

// A missing or empty version is accepted, L11 is accepted as well as L10, and X10 is refused. No
// reply is set, so each probe ends unanswered.
TEST_F(MdnsVerifying, TxtDecidesWhetherAServiceIsProbed) {
  const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases = {
      {{{"fp", kOwn}, {"v", "L10"}}, false},  // our own service
      {{{"fp", kPeerFp}, {"v", "X10"}}, false},
      {{{"fp", kPeerFp}, {"v", ""}}, true},
      {{{"fp", kPeerFp}}, true},
      {{{"fp", kPeerFp}, {"v", "L11"}}, true},
      {{{"v", "L10"}}, true},  // no fingerprint: verified by name
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    lab.ports->hellos.clear();
    resolved(peerService("Peer " + std::to_string(i), cases[i].first, {"10.0.0.5"}));
    EXPECT_EQ(!lab.ports->hellos.empty(), cases[i].second) << i;
  }
}

TEST_F(MdnsVerifying, AHelloReplyIsRecordedAsTheServicesEndpoint) {
  lab.ports->answer = [](const std::string& ip, std::int64_t) { return peerDevice(ip, 41300); };
  resolved(peerService("Peer", {{"fp", kPeerFp}, {"ip4", "192.168.1.20,10.0.0.5"}}));
  EXPECT_EQ(lab.ports->hellos, std::vector<std::string>{"10.0.0.5:41288"});
  // The advertised fingerprint travels with the hello as the one to expect from the peer.
  EXPECT_EQ(lab.ports->expectations.front(), std::optional<std::string>(kPeerFp));
  EXPECT_EQ(lab.ports->count("[mDNS] Peer advertised port 41288, but reported 41300"), 1u);
  EXPECT_EQ(lab.ports->count("[mDNS] Verified Peer at 10.0.0.5:41300"), 1u);
  // The endpoint takes the port from the reply, 41300, not the advertised 41288, and is stored
  // under the instance name.
  EXPECT_EQ(lab.service->endpoints().at("Peer"), (MdnsEndpoint{"10.0.0.5", 41300, kPeerFp}));
  EXPECT_EQ(lab.ports->presence, std::vector<std::string>{kPeerFp});
}

TEST_F(MdnsVerifying, AListedPeerAtACandidateIsUsedWithoutAProbe) {
  // Listed in upper case while the record has lower case, so the lookup must ignore case. Presence
  // is then marked with the listed spelling.
  lab.ports->listed = {peerDevice("192.168.1.20", 41288, "ABCDEF0123")};
  resolved(peerService("Peer", {{"fp", kPeerFp}, {"ip4", "10.0.0.5,192.168.1.20"}}));
  EXPECT_TRUE(lab.ports->hellos.empty());
  EXPECT_EQ(lab.ports->count("[mDNS] Using known endpoint Peer at 192.168.1.20:41288"), 1u);
  EXPECT_EQ(lab.ports->presence, std::vector<std::string>{"ABCDEF0123"});
}

TEST_F(MdnsVerifying, UnreachableCandidatesAreProbedOneAtATimeThenReportedOnce) {
  lab.ports->gate.close();
  resolved(
      peerService("Peer", {{"fp", kPeerFp}, {"ip4", "192.168.1.20, 10.0.0.5"}}, {"172.16.0.4"}));
  // With the gate shut the first probe cannot end, and the second must not have begun.
  EXPECT_EQ(lab.ports->hellos, std::vector<std::string>{"10.0.0.5:41288"});
  lab.ports->gate.open();
  lab.drain();
  // Best score first: 900 and 899 for the two shared /24 networks, then 300 for the private
  // address taken from the host records.
  EXPECT_EQ(lab.ports->hellos,
            (std::vector<std::string>{"10.0.0.5:41288", "192.168.1.20:41288", "172.16.0.4:41288"}));
  EXPECT_EQ(lab.ports->lines.back(),
            "[mDNS] Could not verify any endpoint for Peer in 10.0.0.5,192.168.1.20,172.16.0.4");
  EXPECT_TRUE(lab.service->endpoints().empty());
}

TEST_F(MdnsVerifying, APeerListedMeanwhileByAnotherPathEndsTheProbes) {
  // The probe itself fails, but while it runs the peer becomes listed at the other candidate. The
  // service must look at the list again before the next probe and so send no second hello.
  lab.ports->answer = [this](const std::string&, std::int64_t) -> std::optional<Device> {
    lab.ports->listed = {peerDevice("192.168.1.20", 41288)};
    return std::nullopt;
  };
  resolved(peerService("Peer", {{"fp", kPeerFp}, {"ip4", "10.0.0.5,192.168.1.20"}}));
  EXPECT_EQ(lab.ports->hellos, std::vector<std::string>{"10.0.0.5:41288"});
  EXPECT_EQ(lab.ports->count("[mDNS] Using known endpoint Peer at 192.168.1.20:41288"), 1u);
}

TEST_F(MdnsVerifying, OneVerificationRunsPerPeerAndLaterResolvesWaitForIt) {
  lab.ports->gate.close();
  lab.ports->answer = [](const std::string& ip, std::int64_t port) { return peerDevice(ip, port); };
  resolved(peerService("Peer", {{"fp", kPeerFp}}, {"10.0.0.5"}));
  resolved(peerService("Peer", {{"fp", "ABCDEF0123"}}, {"10.0.0.5"}));  // same key, other case
  resolved(peerService("Other", {{"fp", "999"}}, {"10.0.0.6"}));
  // The second resolve of Peer started nothing, while Other has its own key and is probed
  // alongside.
  EXPECT_EQ(lab.ports->hellos, (std::vector<std::string>{"10.0.0.5:41288", "10.0.0.6:41288"}));
  lab.ports->gate.open();
  lab.drain();
  EXPECT_EQ(lab.ports->hellos.size(), 2u);
  EXPECT_EQ(lab.ports->count("[mDNS] Verified Peer at 10.0.0.5:41288"), 1u);
  // Once it has ended, a new resolve verifies again.
  resolved(peerService("Peer", {{"fp", kPeerFp}}, {"10.0.0.9"}));
  EXPECT_EQ(lab.ports->hellos.back(), "10.0.0.9:41288");
}

TEST_F(MdnsVerifying, AStopDuringAVerificationRecordsNothing) {
  lab.ports->gate.close();
  lab.ports->answer = [](const std::string& ip, std::int64_t port) { return peerDevice(ip, port); };
  resolved(peerService("Peer", {{"fp", kPeerFp}}, {"10.0.0.5", "10.0.0.6"}));
  lab.call(lab.service->stopBrowsing());
  lab.ports->gate.open();
  lab.drain();
  EXPECT_EQ(lab.ports->hellos.size(), 1u);
  EXPECT_TRUE(lab.service->endpoints().empty());
  EXPECT_TRUE(lab.ports->presence.empty());
  EXPECT_EQ(lab.ports->count("[mDNS] Verified"), 0u);
}

TEST_F(MdnsVerifying, ALostServiceMakesItsVerifiedPeerLostAndAnUnverifiedOneIsIgnored) {
  lab.ports->answer = [](const std::string& ip, std::int64_t port) { return peerDevice(ip, port); };
  resolved(peerService("Peer", {{"fp", kPeerFp}}, {"10.0.0.5"}));
  const auto before = lab.ports->lines.size();
  // Never verified, so no endpoint is stored under this name and there is no peer to report.
  lab.emit(event(mdns::BrowseEventKind::lost, peerService("Stranger", {})));
  EXPECT_TRUE(lab.ports->lost.empty());
  EXPECT_EQ(lab.ports->lines.size(), before);
  // The event carries just the name; fingerprint, address and port reported below come from the
  // endpoint stored when the peer was verified.
  lab.emit(event(mdns::BrowseEventKind::lost, peerService("Peer", {})));
  ASSERT_EQ(lab.ports->lost.size(), 1u);
  EXPECT_EQ(lab.ports->lost.front(),
            std::make_tuple(std::string(kPeerFp), std::string("10.0.0.5"), std::int64_t{41288}));
  EXPECT_EQ(lab.ports->lines.back(), "[mDNS] Lost Peer at 10.0.0.5");
  EXPECT_TRUE(lab.service->endpoints().empty());
}

TEST_F(MdnsVerifying, AFailingProbeIsLoggedAndTheBrowseGoesOn) {
  lab.ports->answer = [](const std::string&, std::int64_t) -> std::optional<Device> {
    throw std::runtime_error("probe exploded");
  };
  resolved(peerService("Peer", {{"fp", kPeerFp}}, {"10.0.0.5"}));
  EXPECT_EQ(lab.warnings, std::vector<std::string>{"Unexpected mDNS verify Peer failure"});
  EXPECT_TRUE(lab.service->browsing());
  // The key was released: the next resolve tries again.
  lab.ports->answer = [](const std::string& ip, std::int64_t port) { return peerDevice(ip, port); };
  resolved(peerService("Peer", {{"fp", kPeerFp}}, {"10.0.0.5"}));
  EXPECT_EQ(lab.ports->count("[mDNS] Verified Peer"), 1u);
}

// ---- Advertising ----

TEST(MdnsAdvertiseRecord, NameAndIp4Value) {
  // Surrounding blanks are kept as they are; a name made of nothing but blanks, or an empty one,
  // is replaced by the default.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"  Den  ", "  Den  "}, {" \t ", "Quorvane"}, {"", "Quorvane"}};
  for (const auto& [stored, advertised] : names) {
    EXPECT_EQ(advertisedInstanceName(stored), advertised) << stored;
  }
  std::string longName;
  for (int i = 0; i < 50; ++i) longName += "\xC3\xA9";  // 100 bytes of "é"
  // A DNS label holds 63 bytes, but each letter here takes two, so a cut at 63 would split the
  // 32nd. The name stops after 31 whole letters, 62 bytes.
  EXPECT_EQ(advertisedInstanceName(longName), longName.substr(0, 62));

  std::vector<std::string> addresses = {"not-an-ip"};
  for (int i = 0; i < 18; ++i) addresses.push_back("192.168.100." + std::to_string(100 + i));
  const auto value = buildIp4TxtValue(addresses);
  ASSERT_TRUE(value);
  // Each address has 15 characters, so 15 of them with 14 commas take 225 + 14 = 239. A sixteenth
  // would make 255, and with the four characters of ip4= in front that exceeds the 255 bytes of
  // one TXT string. The entry that is no address is skipped and takes no room.
  EXPECT_EQ(value->size(), 239u);
  EXPECT_EQ(std::count(value->begin(), value->end(), ','), 14);
  EXPECT_EQ(value->substr(value->size() - 15), "192.168.100.114");
  EXPECT_EQ(buildIp4TxtValue({}), std::nullopt);
  EXPECT_EQ(buildIp4TxtValue({"fe80::1"}), std::nullopt);
}

TEST(MdnsAdvertise, TheRecordCarriesVersionFingerprintAndAddressesInOrder) {
  Lab lab;
  lab.ports->name = "  Den  ";
  lab.ports->locals = {"10.0.0.7", "192.168.1.3"};
  EXPECT_TRUE(lab.call(lab.service->advertise(41288)));
  ASSERT_EQ(lab.responders.size(), 1u);
  // Refers into the fake responder, which is released once advertising stops, so it must not be
  // used after stopAdvertising() below.
  const auto& r = lab.responders.front()->registration;
  EXPECT_EQ(r.instanceName, "  Den  ");
  EXPECT_EQ(r.serviceType, "_kavrel-zentrove._tcp");
  EXPECT_EQ(r.port, 41288);
  EXPECT_EQ(r.txt, (mdns::TxtEntries{{"v", "L10"}, {"fp", kOwn}, {"ip4", "10.0.0.7,192.168.1.3"}}));
  EXPECT_EQ(lab.ports->lines,
            std::vector<std::string>{
                "[mDNS] Advertising \"  Den  \" on _kavrel-zentrove._tcp port 41288"});

  lab.call(lab.service->stopAdvertising());
  lab.ports->locals.clear();
  lab.call(lab.service->advertise(41288));
  // Without local addresses the ip4 entry is left out altogether rather than sent empty.
  EXPECT_EQ(lab.responders.back()->registration.txt,
            (mdns::TxtEntries{{"v", "L10"}, {"fp", kOwn}}));
}

TEST(MdnsAdvertise, CallsDuringAStartShareItAndAStopWaitsForIt) {
  Lab lab;
  lab.advertiseGate.close();
  EXPECT_FALSE(lab.call(lab.service->advertise(41288)));
  // Joins the start in progress, and its own port is ignored: the log below names 41288 alone.
  EXPECT_FALSE(lab.call(lab.service->advertise(50000)));
  // False because the stop waits behind the held start; it takes effect after the start has
  // finished, as the order of the two log lines shows.
  EXPECT_FALSE(lab.call(lab.service->stopAdvertising()));
  EXPECT_EQ(lab.respondersMade, 1);
  lab.advertiseGate.open();
  lab.drain();
  EXPECT_EQ(lab.respondersMade, 1);
  EXPECT_EQ(lab.ports->lines, (std::vector<std::string>{
                                  "[mDNS] Advertising \"Den\" on _kavrel-zentrove._tcp port 41288",
                                  "[mDNS] Stopped advertising \"Den\""}));
  EXPECT_FALSE(lab.service->advertising());
  EXPECT_TRUE(lab.responders.empty());  // stopped and released
  // While on, another advertise does nothing.
  lab.call(lab.service->advertise(41288));
  lab.call(lab.service->advertise(41289));
  // One responder from the shared start and one from the first advertise after the stop; the call
  // with port 41289 made none.
  EXPECT_EQ(lab.respondersMade, 2);
}

TEST(MdnsAdvertise, AFailedStartLeavesNothingAndTheNextAdvertiseTriesAfresh) {
  Lab lab;
  lab.failAdvertise = true;
  EXPECT_TRUE(lab.call(lab.service->advertise(41288)));
  EXPECT_FALSE(lab.service->advertising());
  EXPECT_TRUE(lab.responders.empty());
  EXPECT_EQ(lab.warnings, std::vector<std::string>{"Failed to advertise mDNS service"});
  EXPECT_EQ(lab.ports->lines, std::vector<std::string>{"[mDNS] Advertise failed: no socket"});
  EXPECT_TRUE(lab.call(lab.service->stopAdvertising()));
  // There was nothing to stop, so no line about stopping follows the failure.
  EXPECT_EQ(lab.ports->lines.size(), 1u);
  lab.failAdvertise = false;
  lab.call(lab.service->advertise(41288));
  EXPECT_TRUE(lab.service->advertising());
  EXPECT_EQ(lab.respondersMade, 2);
}

TEST(MdnsAdvertise, AClashIsLoggedAndTheRenamedServiceIsTheOneStopped) {
  Lab lab;
  lab.claimedName = "Den (2)";  // renamed while probing
  lab.call(lab.service->advertise(41288));
  auto* responder = lab.responders.front();
  EXPECT_EQ(lab.service->advertisedName(), "Den (2)");
  EXPECT_EQ(lab.ports->lines.back(),
            "[mDNS] Advertising \"Den (2)\" on _kavrel-zentrove._tcp port 41288");
  responder->handler({mdns::AdvertiseEventKind::nameConflict, "Den (2)", {}, {}});
  // The conflict is merely logged, but the rename must be remembered, since the stop line below
  // has to carry the new name.
  responder->handler({mdns::AdvertiseEventKind::renamed, "Den (3)", {}, {}});
  lab.drain();
  EXPECT_EQ(lab.ports->count("[mDNS] Advertise name already exists: Den (2)"), 1u);
  EXPECT_TRUE(lab.service->advertising());
  lab.call(lab.service->stopAdvertising());
  EXPECT_EQ(lab.ports->lines.back(), "[mDNS] Stopped advertising \"Den (3)\"");
}

TEST(MdnsAdvertise, AStreamErrorStopsTheBroadcast) {
  Lab lab;
  lab.call(lab.service->advertise(41288));
  // A copy, because the error makes the service release this responder, and the test calls the
  // handler again afterwards.
  auto handler = lab.responders.front()->handler;
  handler({mdns::AdvertiseEventKind::error, {}, "socket closed", mdns::MdnsErrorCode::socket});
  lab.drain();
  EXPECT_EQ(lab.warnings, std::vector<std::string>{"mDNS advertise stream failed"});
  EXPECT_EQ(lab.ports->count("[mDNS] Advertise failed: socket closed"), 1u);
  EXPECT_EQ(lab.ports->lines.back(), "[mDNS] Stopped advertising \"Den\"");
  EXPECT_FALSE(lab.service->advertising());
  // A late event of the stopped broadcast changes nothing.
  lab.call(lab.service->advertise(41288));
  // Comes from the first broadcast while a second is running; it must not stop the new one.
  handler({mdns::AdvertiseEventKind::error, {}, "late", mdns::MdnsErrorCode::socket});
  lab.drain();
  EXPECT_TRUE(lab.service->advertising());
}

}  // namespace
}  // namespace qv
