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
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/mdns/mdns_browser.hpp"
#include "platform/mdns/mdns_messages.hpp"
#include "platform/mdns/mdns_responder.hpp"
#include "platform/mdns/service_names.hpp"
#include "platform/netns_testing/netns_lan.hpp"

namespace qv::mdns {
namespace {

using namespace std::chrono_literals;

constexpr const char* kType = "_kavrel-zentrove._tcp";
// Covers claiming a name as well as finding it in TwoInstancesFindAndResolveEachOther, where the
// clock starts before either service is advertised.
constexpr auto kFindLimit = 3s;
constexpr auto kEventLimit = 8s;
constexpr const char* kPython = "/usr/bin/python3";
// Has to stay above the longest advertise() or stop(), because HostLoop::coro() waits for those
// under this same limit and aborts the run past it.
constexpr auto kLoopCallLimit = 30s;

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Host namespaces <prefix>0, <prefix>1, ... with eth0 at 10.77.0.(i+1)/24, joined by a
// bridge. Removed again when the object goes, also after a failed test.
class Lan : public testing::NetnsLan {
 public:
  explicit Lan(int hosts) : NetnsLan("qvmdns", "10.77.0", hosts) {}
  // Host 0 is 10.77.0.1. The subnet is the one handed to NetnsLan above, and the two must change
  // together.
  static std::string address(int i) { return "10.77.0." + std::to_string(i + 1); }
};

// An io_context on a thread that lives in one network namespace; sockets made by
// work posted here belong to that namespace.
class HostLoop {
 public:
  // Blocks until the new thread has tried to enter the namespace, so ok() is settled once the
  // constructor returns. The thread has to enter by itself and before it runs the loop: on Linux a
  // network namespace belongs to the thread, and a socket takes the one its creating thread is in.
  // The work guard keeps run() from returning while nothing is queued.
  explicit HostLoop(const std::string& ns) : work_(asio::make_work_guard(io_)) {
    std::promise<bool> entered;
    auto result = entered.get_future();
    thread_ = std::thread([this, ns, p = std::move(entered)]() mutable {
      const bool ok = testing::enterNetworkNamespace(ns);
      p.set_value(ok);
      // Without the namespace the thread ends here and nothing would run posted work. call() on
      // such an object would wait out its limit and abort, so ok() has to be asked first.
      if (ok) io_.run();
    });
    ok_ = result.get();
  }
  bool ok() const { return ok_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

  template <class F>
  auto call(F f) {
    // std::packaged_task can only be moved, so it is shared to let the posted lambda be copied.
    // The future carries the result, or an exception from `f`, back to the calling thread. Calling
    // this from the loop's own thread would block the very thread that has to run the task.
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    asio::post(io_, [task] { (*task)(); });
    return settled(std::move(result));
  }
  ~HostLoop() {
    // Order matters: the kept objects die on the loop's thread while it still runs, then the guard
    // is released and the loop stopped, and only then can the thread be joined. `io_` outlives the
    // thread because members are destroyed after this body.
    if (ok_) call([this] { objects_.clear(); });
    work_.reset();
    io_.stop();
    thread_.join();
  }
  template <class T>
  T coro(asio::awaitable<T> a) {
    return settled(asio::co_spawn(io_, std::move(a), asio::use_future));
  }
  // A call that never completes ends the run instead of hanging it. It does not throw: the
  // work still queued on the loop may refer to the caller's frame, and unwinding that frame
  // would leave the loop to run it on freed memory.
  template <class T>
  static T settled(std::future<T> f) {
    if (f.wait_for(kLoopCallLimit) != std::future_status::ready) {
      if (std::getenv("QV_MDNS_DUMP_STUCK") != nullptr) {
        std::system(
            ("gdb -p " + std::to_string(::getpid()) + " -batch -ex 'thread apply all bt 30' >&2")
                .c_str());
      }
      std::fprintf(stderr, "a call on a test namespace's loop did not complete within %llds\n",
                   static_cast<long long>(kLoopCallLimit.count()));
      std::abort();
    }
    return f.get();
  }
  // Keeps an object alive until the loop ends, destroyed on the loop's thread.
  template <class T>
  T* keep(std::unique_ptr<T> object) {
    // Read before the move, which empties `object`. `objects_` has no lock, so this is to be
    // called on the loop's thread, as the fixture does through call().
    T* raw = object.get();
    // The shared_ptr<void> remembers the deleter of the unique_ptr, so the right destructor runs
    // although the type is gone.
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
  // The handler holds a bare pointer to this log, so the log has to outlive the browser it was
  // given to; MdnsNetwork::TearDown() keeps that order.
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
    // The search covers the events so far as well as new ones, so an event that came before the
    // call is found at once, and the oldest match is returned. The condition is tested even when
    // `limit` is already negative, which can happen when a caller passes the rest of a time
    // budget.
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
  // Waits until `n` such events have come; answers whether they did.
  bool waitForCount(BrowseEventKind kind, const std::string& instance, int n,
                    std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return countLocked(kind, instance) >= n; });
  }
  int count(BrowseEventKind kind, const std::string& instance) {
    std::lock_guard lock(mutex_);
    return countLocked(kind, instance);
  }

 private:
  // The caller holds `mutex_`; it must not be locked again here, as std::mutex is not recursive.
  int countLocked(BrowseEventKind kind, const std::string& instance) {
    return static_cast<int>(
        std::count_if(events_.begin(), events_.end(), [&](const BrowseEvent& e) {
          return e.kind == kind && e.service.instanceName == instance;
        }));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BrowseEvent> events_;
};

ServiceRegistration registration(const std::string& name, uint16_t port, const std::string& fp) {
  // The "ip4" entry is an address that none of the three hosts has, so a test that reads it back
  // sees the TXT value as given and not one derived from an interface.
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
    loops_.clear();  // first: the browsers deliver into the logs until they are gone
    logs_.clear();
    lan_.reset();
  }
  // Growing a deque leaves references to its earlier elements valid, and both the tests and the
  // browsers' handlers hold on to these logs.
  EventLog& newLog() { return logs_.emplace_back(); }
  HostLoop& loop(int i) {
    // Loops are made on demand and without gaps, so that index i is host i: asking for loop(2)
    // first also makes 0 and 1.
    while (static_cast<int>(loops_.size()) <= i) {
      loops_.push_back(std::make_unique<HostLoop>(lan_->host(static_cast<int>(loops_.size()))));
      if (!loops_.back()->ok()) throw std::runtime_error("cannot enter a test namespace");
    }
    return *loops_[i];
  }
  MdnsResponder* responder(int host) {
    HostLoop& l = loop(host);
    // Built on the loop's thread so that its sockets belong to that host's namespace. The pointer
    // stays good until TearDown() clears `loops_`.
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
  std::deque<EventLog> logs_;
  std::vector<std::unique_ptr<HostLoop>> loops_;
};

TEST_F(MdnsNetwork, TwoInstancesFindAndResolveEachOther) {
  EventLog& logA = newLog();
  EventLog& logB = newLog();
  auto* ra = responder(0);
  auto* rb = responder(1);
  // One budget of 3 s covers both directions: the waits below get only what is left of it.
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
  // Alpha can be seen by its own host's browser too, and Beta's goodbye must not take it down.
  EXPECT_EQ(logA.count(BrowseEventKind::lost, "Alpha"), 0);
}

TEST_F(MdnsNetwork, ChangedRecordsAreReportedUpdatedAndResolvedAgain) {
  EventLog& log = newLog();
  auto* r = responder(1);
  browser(0, log);
  advertise(1, r, registration("Gamma", 41300, "CCCC"));
  ASSERT_TRUE(log.waitFor(BrowseEventKind::resolved, "Gamma", kEventLimit));
  loop(1).coro(r->stop());
  // The same name comes back from another host with another port.
  auto* again = responder(2);
  advertise(2, again, registration("Gamma", 41400, "CCCC"));
  // Waits for a second event because the first one stays in the log and would satisfy waitFor() at
  // once.
  EXPECT_TRUE(log.waitForCount(BrowseEventKind::resolved, "Gamma", 2, kEventLimit))
      << "the service on its new host was not resolved";
}

TEST_F(MdnsNetwork, NameTakenOnTheNetworkIsRenamed) {
  EventLog& log = newLog();
  browser(2, log);
  auto* first = responder(0);
  EXPECT_EQ(advertise(0, first, registration("Desk", 41288, "AAAA")), "Desk");
  auto* second = responder(1);
  // Shared with the handler, which the responder keeps until it goes.
  auto events = std::make_shared<std::vector<AdvertiseEvent>>();
  EXPECT_EQ(advertise(1, second, registration("Desk", 41300, "BBBB"),
                      [events](const AdvertiseEvent& e) { events->push_back(e); }),
            "Desk (2)");
  const auto seen = loop(1).call([events] { return *events; });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, AdvertiseEventKind::nameConflict);
  EXPECT_EQ(seen[0].name, "Desk");
  auto renamed = log.waitFor(BrowseEventKind::resolved, "Desk (2)", kEventLimit);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->service.port, 41300);
  auto original = log.waitFor(BrowseEventKind::resolved, "Desk", kEventLimit);
  ASSERT_TRUE(original);
  EXPECT_EQ(original->service.port, 41288);
}

// A user may drop the responder from inside its own handler: the rename in progress ends
// there, and the advertisement fails as stopped instead of claiming the next name.
TEST_F(MdnsNetwork, ResponderDroppedByItsHandlerDuringARenameStops) {
  auto* first = responder(0);
  ASSERT_EQ(advertise(0, first, registration("Desk", 41288, "AAAA")), "Desk");
  HostLoop& l = loop(1);
  // Two levels: the handler shares `owner` and can empty the unique_ptr inside it, which destroys
  // the responder. Since the responder in turn keeps the handler, the two would hold each other
  // until someone resets the inner pointer.
  auto owner = std::make_shared<std::unique_ptr<MdnsResponder>>();
  auto conflicts = std::make_shared<int>(0);
  l.call([&] { *owner = std::make_unique<MdnsResponder>(l.executor()); });
  auto pending = (*owner)->advertise(registration("Desk", 41300, "BBBB"),
                                     [owner, conflicts](const AdvertiseEvent& e) {
                                       if (e.kind != AdvertiseEventKind::nameConflict) return;
                                       owner->reset();
                                       ++*conflicts;  // still running after its owner went
                                     });
  std::optional<MdnsErrorCode> failure;
  try {
    const std::string claimed = l.coro(std::move(pending));
    ADD_FAILURE() << "claimed \"" << claimed << "\" after the responder was dropped";
  } catch (const MdnsError& e) {
    failure = e.code();
  }
  l.call([&] { owner->reset(); });  // also breaks the handler's hold when no clash came
  EXPECT_EQ(failure, MdnsErrorCode::stopped);
  // A second conflict would mean that the rename went on after the reset.
  EXPECT_EQ(l.call([conflicts] { return *conflicts; }), 1);
  EXPECT_TRUE(loop(0).call([&] { return first->advertising(); }));
}

// A browser dropped by its handler in the middle of a delivery reports nothing more: the
// announcement that made it `found` also resolves it, and that event must not follow.
TEST_F(MdnsNetwork, BrowserDroppedByItsHandlerReportsNothingMore) {
  EventLog& log = newLog();
  HostLoop& l = loop(2);
  auto owner = std::make_shared<std::unique_ptr<MdnsBrowser>>();
  l.call([&, record = log.handler()] {
    *owner = std::make_unique<MdnsBrowser>(l.executor());
    (*owner)->start(kType, [owner, record](const BrowseEvent& e) {
      // Destroys the browser from inside its own delivery. `record` is a copy held by this
      // handler, so the event is still logged afterwards.
      if (e.kind == BrowseEventKind::found) owner->reset();
      record(e);  // still running after its owner went
    });
  });
  auto* r = responder(0);
  advertise(0, r, registration("Desk", 41288, "AAAA"));
  EXPECT_TRUE(log.waitFor(BrowseEventKind::found, "Desk", kEventLimit));
  // The second announcement comes a second after the first.
  EXPECT_FALSE(log.waitFor(BrowseEventKind::resolved, "Desk", 1500ms));
  // The wait above runs its full 1.5 s when all is well, so the second announcement falls inside
  // it and could have produced another `found`.
  EXPECT_EQ(log.count(BrowseEventKind::found, "Desk"), 1);
  l.call([&] { owner->reset(); });
}

TEST_F(MdnsNetwork, SimultaneousProbesForOneNameEndWithTwoNames) {
  auto* a = responder(0);
  auto* b = responder(1);
  // Spawned directly, not through the fixture's advertise(), which would wait for the first name
  // to be claimed before the second host began to probe.
  auto fa = asio::co_spawn(loop(0).executor(), a->advertise(registration("Twin", 1, "A")),
                           asio::use_future);
  auto fb = asio::co_spawn(loop(1).executor(), b->advertise(registration("Twin", 2, "B")),
                           asio::use_future);
  // Either host may win the plain name, so the names are compared as a set. Two equal names would
  // collapse to one entry and fail.
  std::set<std::string> names{fa.get(), fb.get()};
  EXPECT_EQ(names, (std::set<std::string>{"Twin", "Twin (2)"}));
}

TEST_F(MdnsNetwork, TwoInstancesInOneNamespaceShareThePort) {
  EventLog& log = newLog();
  auto* r = responder(0);
  // Browser and responder run in the same namespace, so the browser hears the service only if
  // messages also come back to the host that sent them.
  browser(0, log);
  advertise(0, r, registration("Local", 41288, "LLLL"));
  EXPECT_TRUE(log.waitFor(BrowseEventKind::resolved, "Local", kFindLimit));
}

TEST_F(MdnsNetwork, LoopbackServesWhenItIsTheOnlyInterface) {
  const std::string ns = lan_->host(3);  // a namespace with nothing but lo
  // Lan(3) holds hosts 0 to 2, so host(3) is a free name. A new namespace starts with lo down,
  // which is why it is brought up by hand.
  ASSERT_TRUE(run("ip netns add " + ns) && run("ip -n " + ns + " link set lo up"));
  // A local loop, destroyed at the end of the body and so before TearDown() clears the logs its
  // browser writes to.
  HostLoop l(ns);
  ASSERT_TRUE(l.ok());
  EventLog& log = newLog();
  auto interfaces = l.call([] { return usableInterfaces(); });
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_TRUE(interfaces[0].loopback);
  auto* r = l.call([&] { return l.keep(std::make_unique<MdnsResponder>(l.executor())); });
  l.call([&] { l.keep(std::make_unique<MdnsBrowser>(l.executor()))->start(kType, log.handler()); });
  l.coro(r->advertise(registration("Solo", 41288, "SSSS")));
  auto solo = log.waitFor(BrowseEventKind::resolved, "Solo", kFindLimit);
  ASSERT_TRUE(solo);
  EXPECT_EQ(solo->service.addresses, std::vector{asio::ip::make_address_v4("127.0.0.1")});
}

// --- A scripted peer: raw messages from a socket of its own ------------------------

class ScriptedPeer {
 public:
  explicit ScriptedPeer(asio::any_io_executor ex) : socket_(ex) {
    socket_.open(usableInterfaces());
  }
  void send(const DnsMessage& m) { socket_.sendMulticast(encodeMessage(m)); }
  // The next message that `match` accepts.
  asio::awaitable<DnsMessage> next(std::function<bool(const DnsMessage&)> match) {
    for (;;) {
      // Messages that `match` refuses are dropped, and so are datagrams that do not decode, so a
      // later next() cannot return to them. There is no time limit here; awaitMessage() ends the
      // wait by closing the socket.
      Datagram d = co_await socket_.receive();
      try {
        DnsMessage m = decodeMessage(d.bytes);
        if (match(m)) co_return m;
      } catch (const DnsDecodeError&) {
      }
    }
  }
  void close() { socket_.close(); }

 private:
  MdnsSocket socket_;
};

ServiceRecordSet peerSet(const std::string& instance, uint16_t port) {
  return ServiceRecordSet{serviceTypeName(kType),
                          instance,
                          "scripted",
                          port,
                          {"v=L10", "fp=SCRIPT"},
                          {asio::ip::make_address_v4(Lan::address(1))}};
}

DnsMessage response(std::vector<DnsRecord> answers) {
  DnsMessage m;
  m.flags = DnsMessage::kFlagResponse | DnsMessage::kFlagAuthoritative;
  m.answers = std::move(answers);
  return m;
}

bool asks(const DnsMessage& m, const DnsName& name, RecordType type) {
  return std::any_of(m.questions.begin(), m.questions.end(), [&](const DnsQuestion& q) {
    return q.name == name && q.type == static_cast<uint16_t>(type);
  });
}

class MdnsScripted : public MdnsNetwork {
 protected:
  // Made on first use and then shared. Tests call it early so that the socket is open before the
  // traffic they wait for.
  ScriptedPeer* peer() {
    HostLoop& l = loop(1);
    if (peer_ == nullptr) {
      peer_ = l.call([&] { return l.keep(std::make_unique<ScriptedPeer>(l.executor())); });
    }
    return peer_;
  }
  void send(const DnsMessage& m) {
    auto* p = peer();
    loop(1).call([&] { p->send(m); });
  }
  // Waits for a message heard by the peer; a wait that times out ends with the socket.
  std::optional<DnsMessage> awaitMessage(std::function<bool(const DnsMessage&)> match,
                                         std::chrono::steady_clock::duration limit) {
    auto* p = peer();
    auto f = asio::co_spawn(loop(1).executor(), p->next(std::move(match)), asio::use_future);
    // After a timeout the socket is closed to make the pending receive end, and f.wait() blocks
    // until it has; the error is left in the future. The peer cannot send or hear anything
    // afterwards, so a wait that is expected to time out has to be its last use in a test.
    if (f.wait_for(limit) != std::future_status::ready) {
      loop(1).call([&] { p->close(); });
      f.wait();
      return std::nullopt;
    }
    return f.get();
  }
  std::optional<DnsMessage> awaitQuery(std::function<bool(const DnsMessage&)> match,
                                       std::chrono::steady_clock::duration limit) {
    return awaitMessage([match](const DnsMessage& m) { return !m.isResponse() && match(m); },
                        limit);
  }
  ScriptedPeer* peer_ = nullptr;
};

TEST_F(MdnsScripted, ChangedRecordsAreReportedUpdatedThenResolved) {
  EventLog& log = newLog();
  browser(0, log);
  peer();
  send(makeAnnouncement(peerSet("Moving", 1000)));
  auto first = log.waitFor(BrowseEventKind::resolved, "Moving", kEventLimit);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->service.port, 1000);
  // Cache-flush records replace the old ones once they are more than a second old.
  std::this_thread::sleep_for(1200ms);
  send(makeAnnouncement(peerSet("Moving", 2000)));
  auto updated = log.waitFor(BrowseEventKind::updated, "Moving", kEventLimit);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->service.port, 2000);
  EXPECT_TRUE(log.waitForCount(BrowseEventKind::resolved, "Moving", 2, kEventLimit));
  // A changed port is an update of a known instance and not a new one.
  EXPECT_EQ(log.count(BrowseEventKind::found, "Moving"), 1);
  send(makeAnnouncement(peerSet("Moving", 2000), true));
  EXPECT_TRUE(log.waitFor(BrowseEventKind::lost, "Moving", kEventLimit));
}

TEST_F(MdnsScripted, FoundInstanceWithoutRecordsIsResolvedByQueryOrReportedFailed) {
  EventLog& log = newLog();
  browser(0, log);
  // Two instances that start with a PTR record alone: Sparse gets its answer below, Mute gets none
  // and has to end in resolveFailed.
  const auto sparse = peerSet("Sparse", 4242);
  const auto mute = peerSet("Mute", 4343);
  peer();
  send(response({sparse.all().front(), mute.all().front()}));  // the PTR records alone
  auto found = log.waitFor(BrowseEventKind::found, "Sparse", kEventLimit);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->service.addresses.empty());
  auto query = awaitQuery(
      [&](const DnsMessage& m) { return asks(m, sparse.instanceName(), RecordType::SRV); },
      kEventLimit);
  ASSERT_TRUE(query) << "no SRV query for the found instance";
  EXPECT_TRUE(asks(*query, sparse.instanceName(), RecordType::TXT));
  auto answer = response(sparse.instanceRecords());
  // The address travels as an additional record, so the browser has to use that section as well as
  // the answers.
  answer.additionals = sparse.addressRecords();
  send(answer);
  auto resolved = log.waitFor(BrowseEventKind::resolved, "Sparse", kEventLimit);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->service.port, 4242);
  EXPECT_EQ(resolved->service.hostName, "scripted.local");
  auto failed = log.waitFor(BrowseEventKind::resolveFailed, "Mute", kEventLimit);
  ASSERT_TRUE(failed) << "an unanswered resolution was not reported";
  EXPECT_EQ(failed->errorCode, MdnsErrorCode::resolve);
  EXPECT_EQ(log.count(BrowseEventKind::resolved, "Mute"), 0);
}

TEST_F(MdnsScripted, BrowseQueriesCarryKnownAnswers) {
  EventLog& log = newLog();
  browser(0, log);
  const auto set = peerSet("Known", 1);
  peer();
  send(makeAnnouncement(set));
  ASSERT_TRUE(log.waitFor(BrowseEventKind::resolved, "Known", kEventLimit));
  auto query = awaitQuery(
      [&](const DnsMessage& m) {
        // Skips the queries sent before the browser had anything to list.
        return asks(m, set.typeName, RecordType::PTR) && !m.answers.empty();
      },
      kEventLimit);
  ASSERT_TRUE(query) << "no browse query listed the known answer";
  ASSERT_EQ(query->answers.size(), 1u);
  EXPECT_TRUE(query->answers[0].sameRecord(set.all().front()));
  // In mDNS a known answer silences a responder only while at least half of the TTL is left.
  EXPECT_GT(query->answers[0].ttl, kOtherRecordTtl / 2);
}

// The responder's side: answers with additional records, silence for a known answer,
// and a unicast reply to a plain DNS client.
TEST_F(MdnsScripted, ResponderAnswersQueries) {
  auto* r = responder(0);
  advertise(0, r, registration("Answering", 41288, "AAAA"));
  const DnsName type = serviceTypeName(kType);
  const DnsName instance = type.prefixed("Answering");
  HostLoop& l = loop(1);
  struct Client {
    asio::ip::udp::socket socket;
    std::array<uint8_t, 9000> buffer{};
  };
  auto* client = l.call([&] {
    // The socket is not bound to port 5353 and gets a free port with its first send, which marks
    // its queries as those of a plain DNS client. The multicast interface is set by hand so that
    // they leave through host 1's address on the LAN.
    auto c =
        std::make_unique<Client>(Client{asio::ip::udp::socket(l.executor(), asio::ip::udp::v4())});
    c->socket.set_option(
        asio::ip::multicast::outbound_interface(asio::ip::make_address_v4(Lan::address(1))));
    return l.keep(std::move(c));
  });
  const asio::ip::udp::endpoint group(asio::ip::make_address_v4(kMdnsGroup), kMdnsPort);
  // Sends `q` to the group and waits up to 2 s for a reply on the same socket; a timeout gives an
  // empty result. cancel() is posted to the loop's thread, where the socket is used.
  auto ask = [&](const DnsMessage& q) -> std::optional<DnsMessage> {
    auto reply = asio::co_spawn(
        l.executor(),
        [&]() -> asio::awaitable<DnsMessage> {
          const std::vector<uint8_t> query = encodeMessage(q);
          co_await client->socket.async_send_to(asio::buffer(query), group, asio::use_awaitable);
          asio::ip::udp::endpoint from;
          const std::size_t n = co_await client->socket.async_receive_from(
              asio::buffer(client->buffer), from, asio::use_awaitable);
          co_return decodeMessage(std::span<const uint8_t>(client->buffer.data(), n));
        },
        asio::use_future);
    if (reply.wait_for(2s) != std::future_status::ready) {
      l.call([&] { client->socket.cancel(); });
      reply.wait();  // the coroutine refers to this frame until it has ended
      return std::nullopt;
    }
    return reply.get();
  };

  // A plain DNS client (not port 5353) gets a unicast reply: its id, its question, short TTLs.
  DnsMessage legacy = makeBrowseQuery(type);
  legacy.id = 0x4242;
  auto reply = ask(legacy);
  ASSERT_TRUE(reply) << "no unicast reply to a legacy query";
  EXPECT_EQ(reply->id, 0x4242);
  ASSERT_EQ(reply->questions.size(), 1u);
  ASSERT_EQ(reply->answers.size(), 1u);
  EXPECT_EQ(std::get<PtrRecordData>(reply->answers[0].data).target, instance);
  std::set<uint16_t> additionalTypes;
  for (const auto& rec : reply->additionals) {
    additionalTypes.insert(rec.type);
    // A plain DNS client does not hear goodbyes or later announcements, so its copy must expire
    // soon. The cache-flush bit would look to it like an unknown class.
    EXPECT_LE(rec.ttl, 10u);
    EXPECT_FALSE(rec.cacheFlush);
  }
  EXPECT_EQ(additionalTypes, (std::set<uint16_t>{1, 16, 33}));  // A, TXT, SRV

  // Multicast queries from port 5353: answered on the group with the related records as
  // additional answers (an announcement has none), unless the querier knows the answer.
  const auto isAnswer = [&](const DnsMessage& m) {
    return m.isResponse() && !m.additionals.empty() &&
           std::any_of(m.answers.begin(), m.answers.end(), [&](const DnsRecord& a) {
             return a.type == static_cast<uint16_t>(RecordType::PTR) && a.name == type;
           });
  };
  peer();
  // The second announcement comes 1 s after the first, and the record is held back for 1 s after
  // that, so 2.2 s clears both.
  std::this_thread::sleep_for(2200ms);  // the two announcements count against that limit too
  send(makeBrowseQuery(type));
  auto answer = awaitMessage(isAnswer, 2s);
  ASSERT_TRUE(answer) << "no multicast answer";
  std::set<uint16_t> types;
  for (const auto& rec : answer->additionals) types.insert(rec.type);
  EXPECT_EQ(types, (std::set<uint16_t>{1, 16, 33}));
  std::this_thread::sleep_for(1200ms);  // past the one-second limit per record
  DnsMessage knowing = makeBrowseQuery(type);
  knowing.answers.push_back(makePtr(type, instance, kOtherRecordTtl));
  send(knowing);
  // Times out when all is well and so closes the peer's socket; nothing that needs the peer can
  // follow.
  EXPECT_FALSE(awaitMessage(isAnswer, 1500ms)) << "answered a query that listed the answer";
}

// --- Interoperation with python3-zeroconf --------------------------------------------

class PythonScript {
 public:
  PythonScript(const std::string& ns, const std::string& body, const std::string& args) {
    path_ = std::filesystem::temp_directory_path() /
            ("qv_mdns_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".py");
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before popen() starts it.
    std::ofstream(path_) << body;
    // stderr joins the pipe, so a Python traceback ends up in the text that the tests print on
    // failure. The command goes through a shell without quoting, so a path in `args` must hold no
    // spaces.
    pipe_ = ::popen(
        ("ip netns exec " + ns + " " + kPython + " " + path_.string() + " " + args + " 2>&1")
            .c_str(),
        "r");
  }
  ~PythonScript() {
    // Waits for the script to exit, so the file is not removed while Python may still read it.
    finish();
    std::filesystem::remove(path_);
  }
  std::string readLine() {
    char buffer[4096];
    // An empty result means the end of the output or an empty line, so the scripts must not print
    // empty lines: finish() would stop reading there.
    if (pipe_ == nullptr || std::fgets(buffer, sizeof buffer, pipe_) == nullptr) return {};
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    output_ += line + "\n";
    return line;
  }
  std::string finish() {
    // Reads until the script closes its output, which can last as long as the script runs. With
    // `pipe_` cleared, a second call, such as the one in the destructor, only returns the text
    // gathered so far.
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

// Looks for up to about 10 s, prints the first instance it can resolve as key=value lines and
// stops. A lookup that gives None is tried again on a later turn. A property without a value
// prints as an empty one.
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

// Prints "ready" once the service is registered, then stays until the file named by its first
// argument exists. The 30 s limit ends it even if the test does not create that file.
// Unregistering sends the goodbye that the test waits for.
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
  // The newline is part of the search, so a longer value would not pass.
  EXPECT_NE(out.find("txt:v=L10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("txt:fp=AB:CD\n"), std::string::npos) << out;
  EXPECT_NE(out.find("txt:ip4=10.77.0.9\n"), std::string::npos) << out;
}

TEST_F(MdnsNetwork, WeFindAndResolveAZeroconfService) {
  if (!zeroconfAvailable()) GTEST_SKIP() << "python3-zeroconf is not installed";
  EventLog& log = newLog();
  browser(0, log);
  const auto quit =
      std::filesystem::temp_directory_path() / ("qv_mdns_quit_" + std::to_string(::getpid()));
  // A file left by an earlier run with the same process id would make the script quit at once.
  std::filesystem::remove(quit);
  PythonScript script(lan_->host(2), kPythonRegister, quit.string() + " " + Lan::address(2));
  ASSERT_EQ(script.readLine(), "ready") << script.finish();
  auto peer = log.waitFor(BrowseEventKind::resolved, "Py Peer", kEventLimit);
  // Written before the check on `peer`, so that script.finish() in its failure message does not
  // have to wait for the script's 30 s limit.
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
