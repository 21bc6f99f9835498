/*
 * Browses for one DNS-SD service type and turns multicast answers into events for a handler. Two
 * coroutines share the Impl: receiveLoop feeds datagrams into the record cache, and timerLoop
 * expires records and sends queries. Both paths use reconcile, which compares the cached PTR
 * records with the services map and collects events that deliver hands out at the end. Starting
 * and stopping change the generation number, so loops and posted events of an earlier browse find
 * out that they are stale. Nothing is locked, so the code depends on running on one thread.
 */
#include "platform/mdns/mdns_browser.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <random>
#include <set>

#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "platform/mdns/mdns_messages.hpp"
#include "platform/mdns/record_cache.hpp"
#include "platform/mdns/service_names.hpp"

namespace qv::mdns {

namespace {

// The first query waits a random 20 to 120 ms so that hosts starting together do not all ask at
// the same moment.
constexpr std::chrono::milliseconds kFirstQueryMinDelay{20};
constexpr std::chrono::milliseconds kFirstQueryMaxDelay{120};
constexpr std::chrono::seconds kFirstQueryInterval{1};
// RFC 6762 section 5.2: the interval between browse queries doubles up to one hour.
// Refresh queries keep found services alive in between, so no lower cap is needed.
constexpr std::chrono::minutes kMaxQueryInterval{60};
constexpr std::chrono::seconds kResolveRetry{1};
constexpr int kResolveQueries = 3;
constexpr std::chrono::seconds kResolveTimeout{5};
// Room for known answers in one query without IP fragmentation.
constexpr std::size_t kMaxQueryBytes = 1400;

const log::Logger& logger() {
  static const log::Logger instance("MdnsBrowser");
  return instance;
}

uint16_t type(RecordType t) {
  return static_cast<uint16_t>(t);
}

}  // namespace

// The loops and posted events hold this through a shared_ptr, so it can outlive the MdnsBrowser
// that made it.
struct MdnsBrowser::Impl : std::enable_shared_from_this<Impl> {
  // current follows the cache, while reported changes only when the records are complete, so the
  // two can differ while a record is missing.
  struct Service {
    DnsName instance;
    ServiceInfo current;
    std::optional<ServiceInfo> reported;  // last info reported resolved
  };
  struct Resolve {
    DnsName instance;
    Clock::time_point nextQuery;
    Clock::time_point deadline;
    int queriesSent = 0;
  };

  Impl(asio::any_io_executor ex, std::vector<NetworkInterface> itfs)
      : executor(ex), socket(ex), timer(ex), interfaces(std::move(itfs)) {}

  asio::any_io_executor executor;
  MdnsSocket socket;
  asio::steady_timer timer;
  std::vector<NetworkInterface> interfaces;
  RecordCache cache;
  DnsName typeName;
  std::string typeText;
  Handler handler;
  bool started = false;
  // Set when the socket fails. started stays true then, so start() is refused until stop() has
  // cleared both.
  bool failed = false;
  uint64_t generation = 0;
  Clock::time_point nextBrowseQuery;
  Clock::duration browseInterval = kFirstQueryInterval;
  std::map<std::string, Service> services;  // by instance name key
  std::map<std::string, Resolve> resolves;
  std::mt19937 rng{std::random_device{}()};

  // Must be asked again after a co_await or a handler call, since stop() may have run in between.
  bool live(uint64_t gen) const { return started && !failed && generation == gen; }

  // Delivers events one by one; a handler that stops the browse ends the delivery.
  void deliver(std::vector<BrowseEvent> events, uint64_t gen) {
    for (auto& e : events) {
      if (!started || generation != gen) return;
      // The copy keeps the function alive while it runs, because a stop() from inside it clears
      // the member.
      Handler h = handler;
      if (h) h(e);
    }
  }

  ServiceInfo build(const DnsName& instance, Clock::time_point now) const {
    ServiceInfo info;
    info.instanceName = instance.labels.empty() ? std::string() : instance.labels.front();
    info.serviceType = typeText;
    // Only the first SRV record is used. Without one the host, port and addresses stay empty,
    // since addresses are looked up by its target.
    auto srv = cache.find(instance, type(RecordType::SRV), now);
    if (!srv.empty()) {
      const auto& d = std::get<SrvRecordData>(srv.front().data);
      info.hostName = d.target.toString();
      info.port = d.port;
      for (const auto& a : cache.find(d.target, type(RecordType::A), now)) {
        const asio::ip::address_v4 address(std::get<ARecordData>(a.data).address);
        if (std::find(info.addresses.begin(), info.addresses.end(), address) ==
            info.addresses.end()) {
          info.addresses.push_back(address);
        }
      }
    }
    auto txt = cache.find(instance, type(RecordType::TXT), now);
    if (!txt.empty()) info.txt = parseTxtStrings(std::get<TxtRecordData>(txt.front().data).strings);
    return info;
  }

  // Looks for the TXT record itself instead of testing info.txt, so a service whose TXT record
  // holds no entries still counts as complete.
  bool complete(const DnsName& instance, const ServiceInfo& info, Clock::time_point now) const {
    return !info.hostName.empty() && !info.addresses.empty() &&
           !cache.find(instance, type(RecordType::TXT), now).empty();
  }

  // Events are only collected here; a handler called from these loops could run stop() and clear
  // the maps being walked.
  void reconcile(Clock::time_point now, std::vector<BrowseEvent>& events) {
    std::map<std::string, DnsName> instances;
    for (const auto& ptr : cache.find(typeName, type(RecordType::PTR), now)) {
      const auto& target = std::get<PtrRecordData>(ptr.data).target;
      if (isInstanceOfType(target)) instances.emplace(target.key(), target);
    }
    for (auto it = services.begin(); it != services.end();) {
      if (instances.count(it->first) != 0) {
        ++it;
        continue;
      }
      // The event takes the last known info before the entry is erased. The resolution goes too,
      // so no resolveFailed follows the loss.
      events.push_back(BrowseEvent{BrowseEventKind::lost, it->second.current, {}, {}});
      resolves.erase(it->first);
      it = services.erase(it);
    }
    for (const auto& [key, instance] : instances) {
      ServiceInfo info = build(instance, now);
      const bool done = complete(instance, info, now);
      auto it = services.find(key);
      if (it == services.end()) {
        it = services.emplace(key, Service{instance, info, std::nullopt}).first;
        events.push_back(BrowseEvent{BrowseEventKind::found, info, {}, {}});
        if (!done) startResolve(key, instance, now);
      }
      Service& s = it->second;
      s.current = info;
      // reported is kept while a record is missing. If that record returns with the same data, the
      // comparison below finds no change and no event is sent.
      if (!done) continue;
      resolves.erase(key);
      if (!s.reported) {
        events.push_back(BrowseEvent{BrowseEventKind::resolved, info, {}, {}});
      } else if (*s.reported != info) {
        events.push_back(BrowseEvent{BrowseEventKind::updated, info, {}, {}});
        events.push_back(BrowseEvent{BrowseEventKind::resolved, info, {}, {}});
      }
      s.reported = info;
    }
  }

  // An instance has exactly one label more than the type: for _x._tcp.local (3 labels),
  // printer._x._tcp.local (4) matches. The size test also guarantees the first label that begin()
  // + 1 skips.
  bool isInstanceOfType(const DnsName& name) const {
    if (name.labels.size() != typeName.labels.size() + 1) return false;
    DnsName suffix(std::vector<std::string>(name.labels.begin() + 1, name.labels.end()));
    return suffix == typeName;
  }

  // A resolution already under way keeps its deadline and query count; a new one is due at once.
  void startResolve(const std::string& key, const DnsName& instance, Clock::time_point now) {
    if (resolves.count(key) != 0) return;
    resolves.emplace(key, Resolve{instance, now, now + kResolveTimeout, 0});
  }

  // Keeps records of unrelated services out of the cache. An address record counts only when its
  // host is a known SRV target.
  bool relevant(const DnsRecord& r, const std::set<std::string>& hostKeys) const {
    if (r.rclass != kClassIn) return false;
    switch (static_cast<RecordType>(r.type)) {
      case RecordType::PTR:
        return r.name == typeName;
      case RecordType::SRV:
      case RecordType::TXT:
        return isInstanceOfType(r.name);
      case RecordType::A:
        return hostKeys.count(r.name.key()) != 0;
      default:
        return false;
    }
  }

  void onDatagram(const Datagram& d, uint64_t gen) {
    DnsMessage m;
    try {
      m = decodeMessage(d.bytes);
    } catch (const DnsDecodeError& e) {
      logger().fine("Dropped a malformed mDNS packet from " + d.source.address().to_string() +
                    ": " + e.what());
      return;
    }
    // Responses come from port 5353 (RFC 6762 section 6); others are not multicast DNS.
    if (!m.isResponse() || d.source.port() != kMdnsPort || (m.flags & 0x000F) != 0) return;
    const auto now = Clock::now();
    std::set<std::string> hostKeys;
    for (const auto& [key, s] : services) {
      if (!s.current.hostName.empty())
        hostKeys.insert(DnsName::fromDotted(s.current.hostName).key());
    }
    // These point into m, which must not change until the insert loop is done. SRV targets are
    // gathered in this first pass so that an A record placed ahead of its SRV record is still
    // accepted.
    std::vector<const DnsRecord*> records;
    for (const auto* section : {&m.answers, &m.additionals}) {
      for (const auto& r : *section) {
        records.push_back(&r);
        if (r.type == type(RecordType::SRV) && isInstanceOfType(r.name)) {
          hostKeys.insert(std::get<SrvRecordData>(r.data).target.key());
        }
      }
    }
    bool changed = false;
    for (const auto* r : records) {
      if (!relevant(*r, hostKeys)) continue;
      changed |= cache.insert(*r, now) != RecordCache::Change::ignored;
    }
    if (!changed) return;
    std::vector<BrowseEvent> events;
    reconcile(now, events);
    timer.cancel();  // deadlines moved
    deliver(std::move(events), gen);
  }

  void send(const DnsMessage& m) {
    try {
      socket.sendMulticast(encodeMessage(m));
    } catch (const DnsEncodeError& e) {
      logger().warning("Cannot encode an mDNS query", e.what());
    }
  }

  void sendBrowseQuery(Clock::time_point now) {
    DnsMessage q = makeBrowseQuery(typeName);
    for (auto& ptr : cache.find(typeName, type(RecordType::PTR), now)) {
      // Responders stay silent about records listed here, so one that is no longer fresh is left
      // out to get it renewed.
      if (!cache.hasFresh(ptr, now)) continue;
      q.answers.push_back(ptr);
      // The size is measured with the record added. The one that passes the limit is taken out
      // again and the rest are skipped, which costs only some repeated answers.
      if (encodeMessage(q).size() > kMaxQueryBytes) {
        q.answers.pop_back();
        break;
      }
    }
    send(q);
  }

  void step(Clock::time_point now, uint64_t gen) {
    std::vector<BrowseEvent> events;
    // Expiry comes first, so a service whose PTR record ran out is reported lost and its
    // resolution dropped before more questions are asked for it.
    if (!cache.expire(now).empty()) reconcile(now, events);

    DnsMessage q;
    // A refresh and a resolution may want the same record; each name and type goes into the
    // message once.
    std::set<std::pair<std::string, uint16_t>> asked;
    auto ask = [&](const DnsName& name, uint16_t t) {
      if (asked.emplace(name.key(), t).second) {
        q.questions.push_back(DnsQuestion{name, t, false, kClassIn});
      }
    };
    for (const auto& r : cache.dueRefreshes(now)) ask(r.name, r.type);
    for (auto it = resolves.begin(); it != resolves.end();) {
      Resolve& res = it->second;
      auto svc = services.find(it->first);
      if (now >= res.deadline) {
        // resolve() accepts instances that are not in services; for those the info is built from
        // whatever the cache holds.
        ServiceInfo info = svc != services.end() ? svc->second.current : build(res.instance, now);
        events.push_back(BrowseEvent{BrowseEventKind::resolveFailed, info,
                                     "No complete answer for " + res.instance.toString(),
                                     MdnsErrorCode::resolve});
        it = resolves.erase(it);
        continue;
      }
      // Asks only for what is still missing. The address question needs the host name, so it has
      // to wait until an SRV record is known.
      if (now >= res.nextQuery && res.queriesSent < kResolveQueries) {
        ServiceInfo info = build(res.instance, now);
        if (info.hostName.empty()) ask(res.instance, type(RecordType::SRV));
        if (cache.find(res.instance, type(RecordType::TXT), now).empty()) {
          ask(res.instance, type(RecordType::TXT));
        }
        if (!info.hostName.empty() && info.addresses.empty()) {
          ask(DnsName::fromDotted(info.hostName), type(RecordType::A));
        }
        // Uses the count before it is raised, so the gaps are 1, 2 and 4 s and queries go out at
        // about 0, 1 and 3 s. The third gap would end at 7 s, after the 5 s deadline.
        res.nextQuery = now + kResolveRetry * (1 << res.queriesSent);
        ++res.queriesSent;
      }
      ++it;
    }
    if (!q.questions.empty()) send(q);
    if (now >= nextBrowseQuery) {
      sendBrowseQuery(now);
      nextBrowseQuery = now + browseInterval;
      // The gaps run 1, 2, 4 and so on to 2048 s; the next doubling, 4096 s, is cut to 3600 s and
      // stays there.
      browseInterval = std::min<Clock::duration>(browseInterval * 2, kMaxQueryInterval);
    }
    // Delivery comes last because the handler may call stop() or resolve(), which change the maps
    // used above.
    deliver(std::move(events), gen);
  }

  Clock::time_point nextWake() const {
    Clock::time_point next = nextBrowseQuery;
    if (auto c = cache.nextDeadline()) next = std::min(next, *c);
    for (const auto& [key, r] : resolves) {
      next = std::min(next, r.deadline);
      // Once its queries are used up, a resolution has nothing to do before its deadline, so
      // nextQuery must not cause a wake-up.
      if (r.queriesSent < kResolveQueries) next = std::min(next, r.nextQuery);
    }
    return next;
  }

  static asio::awaitable<void> receiveLoop(std::shared_ptr<Impl> self, uint64_t gen) {
    while (self->live(gen)) {
      Datagram d;
      try {
        d = co_await self->socket.receive();
      } catch (const MdnsError& e) {
        // Without the generation test, the loop of an earlier browse could mark the new one as
        // failed and close its socket.
        if (!self->live(gen) || e.code() == MdnsErrorCode::stopped) co_return;
        self->failed = true;
        self->socket.close();
        self->timer.cancel();
        Handler h = self->handler;
        if (h) h(BrowseEvent{BrowseEventKind::error, {}, e.what(), e.code()});
        co_return;
      }
      if (self->live(gen)) self->onDatagram(d, gen);
    }
  }

  static asio::awaitable<void> timerLoop(std::shared_ptr<Impl> self, uint64_t gen) {
    while (self->live(gen)) {
      self->step(Clock::now(), gen);
      // A handler run by step() may have stopped the browse and started another. The timer then
      // belongs to the newer loop and must not be set here.
      if (!self->live(gen)) co_return;
      self->timer.expires_at(self->nextWake());
      // as_tuple returns a cancellation as a result instead of throwing it, so timer.cancel() just
      // causes an early pass through step() with new deadlines.
      co_await self->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

  void stop(bool report) {
    if (!started) return;
    started = false;
    failed = false;
    ++generation;
    socket.close();
    timer.cancel();
    services.clear();
    resolves.clear();
    cache.clear();
    // The handler is moved out and the state reset before the last call, so the handler can start
    // a new browse from the stopped event.
    Handler h = std::move(handler);
    handler = nullptr;
    if (report && h) h(BrowseEvent{BrowseEventKind::stopped, {}, {}, {}});
  }
};

MdnsBrowser::MdnsBrowser(asio::any_io_executor executor, std::vector<NetworkInterface> interfaces)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(interfaces))) {}

MdnsBrowser::~MdnsBrowser() {
  impl_->stop(false);
}

void MdnsBrowser::start(const std::string& serviceType, Handler handler) {
  Impl& s = *impl_;
  if (s.started) throw MdnsError(MdnsErrorCode::badArgument, "The browse is already running");
  // The name checks and the socket setup can throw. They run before started is set, so a failure
  // leaves the browser ready for another start().
  s.typeName = serviceTypeName(serviceType);
  s.typeText = serviceTypeText(s.typeName);
  s.socket.open(s.interfaces.empty() ? usableInterfaces() : s.interfaces);
  s.started = true;
  s.failed = false;
  const uint64_t gen = ++s.generation;
  s.handler = std::move(handler);
  std::uniform_int_distribution<int> delay(static_cast<int>(kFirstQueryMinDelay.count()),
                                           static_cast<int>(kFirstQueryMaxDelay.count()));
  s.nextBrowseQuery = Clock::now() + std::chrono::milliseconds(delay(s.rng));
  s.browseInterval = kFirstQueryInterval;
  spawnDetached(s.executor, "receive multicast DNS answers", Impl::receiveLoop(impl_, gen));
  spawnDetached(s.executor, "send multicast DNS queries", Impl::timerLoop(impl_, gen));
  // Posted so that the handler is not called from inside start(); deliver drops the event if
  // stop() comes first.
  asio::post(s.executor, [self = impl_, gen] {
    self->deliver({BrowseEvent{BrowseEventKind::started, {}, {}, {}}}, gen);
  });
  logger().fine("Browsing " + s.typeText);
}

void MdnsBrowser::resolve(const std::string& instanceName) {
  Impl& s = *impl_;
  if (!s.live(s.generation)) return;
  const DnsName instance = s.typeName.prefixed(instanceLabel(instanceName));
  const auto now = Clock::now();
  const std::string key = instance.key();
  auto it = s.services.find(key);
  if (it != s.services.end() && it->second.reported) {
    asio::post(s.executor, [self = impl_, gen = s.generation, info = it->second.current] {
      self->deliver({BrowseEvent{BrowseEventKind::resolved, info, {}, {}}}, gen);
    });
    return;
  }
  // A fresh request restarts a resolution that has stopped querying.
  auto r = s.resolves.find(key);
  // After the third query an entry only waits for its deadline. Removing it grants a new 5 s and
  // three queries, while one still querying is left alone, so repeated calls do not postpone its
  // failure.
  if (r != s.resolves.end() && r->second.queriesSent >= kResolveQueries) s.resolves.erase(r);
  s.startResolve(key, instance, now);
  // Wakes timerLoop so that the query goes out now and not at the previously set time.
  s.timer.cancel();
}

void MdnsBrowser::stop() {
  impl_->stop(true);
}

bool MdnsBrowser::running() const {
  return impl_->live(impl_->generation);
}

}  // namespace qv::mdns
