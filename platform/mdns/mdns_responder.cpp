/*
 * Claims a service name and a host name on the local link, then answers multicast queries for them
 * until stopped. advertise opens the socket and probes, while the receive loop raises flags that
 * probeUntilUnique reads after its waits, picking new names until a round passes quietly. The
 * state then turns to announced, the records are multicast and queries get replies. A later clash
 * sets the state back to probing and repeats the claim through reclaim. close raises the session
 * number, which tells waiting coroutines that their advertisement is over. Nothing is locked, so
 * the code depends on running on one thread.
 */
#include "platform/mdns/mdns_responder.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <random>

#include "platform/async/spawn.hpp"
#include "platform/logger/logger.hpp"
#include "platform/mdns/mdns_messages.hpp"
#include "platform/mdns/record_cache.hpp"
#include "platform/mdns/service_names.hpp"

namespace qv::mdns {

namespace {

// Plain DNS clients do not follow later multicast changes, so the records they get must run out
// soon.
constexpr uint32_t kLegacyUnicastMaxTtl = 10;
constexpr std::chrono::milliseconds kProbeMaxInitialDelay{250};
constexpr std::chrono::milliseconds kProbeInterval{250};
// With 250 ms after each probe, an uncontested name is claimed 750 to 1000 ms after probing
// starts, depending on the random first delay.
constexpr int kProbeCount = 3;
constexpr std::chrono::seconds kTieBreakLossDelay{1};
// RFC 6762 section 8.1: after 15 conflicts in a row, probe at most once every 5 s.
constexpr int kConflictsBeforeBackoff = 15;
constexpr std::chrono::seconds kConflictBackoff{5};
constexpr int kMaxConflicts = 100;
constexpr int kAnnouncements = 2;
constexpr std::chrono::seconds kAnnounceInterval{1};
constexpr std::chrono::milliseconds kSharedAnswerMinDelay{20};
constexpr std::chrono::milliseconds kSharedAnswerMaxDelay{120};
// Least time between two multicasts of the same record. Replies to probes use the shorter limit
// below, because a prober waits only a moment for an objection before it takes the name.
constexpr std::chrono::seconds kMulticastRateLimit{1};
constexpr std::chrono::milliseconds kProbeDefenceRateLimit{250};

const log::Logger& logger() {
  static const log::Logger instance("MdnsResponder");
  return instance;
}

uint16_t type(RecordType t) {
  return static_cast<uint16_t>(t);
}

// The TTL is left out, so a record keeps its key whatever lifetime it is sent with. The zero bytes
// keep name, type and data apart.
std::string recordKey(const DnsRecord& r) {
  const auto data = r.canonicalData();
  return r.name.key() + '\0' + std::to_string(r.type) + '\0' +
         std::string(data.begin(), data.end());
}

// RFC 6762 section 8.2: compare class, type, then data; the later set wins.
int compareSets(std::vector<DnsRecord> a, std::vector<DnsRecord> b) {
  auto order = [](const DnsRecord& x, const DnsRecord& y) {
    if (x.rclass != y.rclass) return x.rclass < y.rclass;
    if (x.type != y.type) return x.type < y.type;
    return x.canonicalData() < y.canonicalData();
  };
  // Sorting makes the result independent of the order in the packet. The first difference decides;
  // when one set is the beginning of the other, the longer wins, so one record against the same
  // record plus another gives -1.
  std::sort(a.begin(), a.end(), order);
  std::sort(b.begin(), b.end(), order);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (order(a[i], b[i])) return -1;
    if (order(b[i], a[i])) return 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

struct MdnsResponder::Impl : std::enable_shared_from_this<Impl> {
  enum class State { idle, probing, announced };

  Impl(asio::any_io_executor ex, ResponderOptions opts)
      : executor(ex), socket(ex), probeTimer(ex), announceTimer(ex), options(std::move(opts)) {}

  asio::any_io_executor executor;
  MdnsSocket socket;
  asio::steady_timer probeTimer;
  asio::steady_timer announceTimer;
  ResponderOptions options;
  Handler handler;
  State state = State::idle;
  // Raised when an advertisement starts and when it closes. Coroutines keep the value they began
  // with and give up once it differs.
  uint64_t session = 0;
  ServiceRegistration service;
  DnsName typeName;
  std::vector<std::string> txtStrings;
  std::string instance;
  std::string hostLabel;
  // The receive loop sets these three flags while probeUntilUnique sleeps; probeUntilUnique clears
  // them at the start of each round.
  bool instanceConflict = false;
  bool hostConflict = false;
  bool lostTieBreak = false;
  // When each record was last multicast, by recordKey; answer() uses it to limit repeats.
  std::map<std::string, Clock::time_point> lastMulticast;
  std::mt19937 rng{std::random_device{}()};

  DnsName instanceName() const { return typeName.prefixed(instance); }
  DnsName hostName() const { return DnsName({hostLabel, "local"}); }

  // Index 0 selects all interfaces, and an address found on two of them is listed once. The
  // fallback call passes 0, so it cannot recurse again.
  std::vector<asio::ip::address_v4> addressesFor(unsigned interfaceIndex) const {
    std::vector<asio::ip::address_v4> out;
    for (const auto& itf : socket.interfaces()) {
      if (interfaceIndex != 0 && itf.index != interfaceIndex) continue;
      for (const auto& a : itf.addresses) {
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
      }
    }
    // A query from an interface we did not join is answered with every address.
    return out.empty() && interfaceIndex != 0 ? addressesFor(0) : out;
  }

  // Our records as seen from one interface (0: all of them).
  ServiceRecordSet recordSet(unsigned interfaceIndex) const {
    return ServiceRecordSet{typeName,     instance,   hostLabel,
                            service.port, txtStrings, addressesFor(interfaceIndex)};
  }
  std::vector<DnsRecord> addressRecords(unsigned interfaceIndex) const {
    return recordSet(interfaceIndex).addressRecords();
  }
  std::vector<DnsRecord> uniqueInstanceRecords() const { return recordSet(0).instanceRecords(); }
  std::vector<DnsRecord> records(unsigned interfaceIndex) const {
    return recordSet(interfaceIndex).all();
  }

  // Compares with the records of all interfaces, so a packet of ours that arrives through another
  // interface is not taken for a conflict.
  bool isOurs(const DnsRecord& r) const {
    for (const auto& mine : records(0)) {
      if (mine.sameRecord(r)) return true;
    }
    return false;
  }

  // Calls a copy, because the handler may stop the advertisement and so clear the member while it
  // runs.
  void emit(AdvertiseEvent e) {
    Handler h = handler;
    if (h) h(e);
  }

  void sendAnnouncement(bool goodbye) {
    // Each interface gets its own message, holding the addresses that belong to it.
    for (const auto& itf : socket.interfaces()) {
      const DnsMessage m = makeAnnouncement(recordSet(itf.index), goodbye);
      socket.sendMulticast(encodeMessage(m), itf.index);
      const auto now = Clock::now();
      for (const auto& r : m.answers) lastMulticast[recordKey(r)] = now;
    }
  }

  void sendProbe() { socket.sendMulticast(encodeMessage(makeProbe(recordSet(0)))); }

  asio::awaitable<void> sleep(Clock::duration d, uint64_t s) {
    probeTimer.expires_after(d);
    co_await probeTimer.async_wait(asio::as_tuple(asio::use_awaitable));
    // close() raises the session before it cancels the timer, so a wait cut short ends here as an
    // exception and the probing code above it unwinds.
    if (session != s) throw MdnsError(MdnsErrorCode::stopped, "The advertisement was stopped");
  }

  asio::awaitable<void> probeUntilUnique(uint64_t s) {
    int conflicts = 0;
    for (;;) {
      // Old flags must go, or a clash over the previous name would count against the new one.
      instanceConflict = hostConflict = lostTieBreak = false;
      std::uniform_int_distribution<int> delay(0, static_cast<int>(kProbeMaxInitialDelay.count()));
      const Clock::duration firstProbeDelay = std::chrono::milliseconds(delay(rng));
      co_await sleep(firstProbeDelay, s);
      for (int i = 0; i < kProbeCount; ++i) {
        sendProbe();
        co_await sleep(kProbeInterval, s);
        // A clash ends the round early. In a quiet round with a first delay of 100 ms, probes go
        // out at 100, 350 and 600 ms and the name is ours at 850 ms.
        if (instanceConflict || hostConflict || lostTieBreak) break;
      }
      if (instanceConflict || hostConflict) {
        // Counts conflicts over all rounds of this claim: the 100th still leads to another try,
        // the 101st gives up. Lost tie-breaks are not counted.
        if (++conflicts > kMaxConflicts) {
          throw MdnsError(MdnsErrorCode::conflict, "No free name for \"" + service.instanceName +
                                                       "\" after " + std::to_string(kMaxConflicts) +
                                                       " conflicts");
        }
        if (instanceConflict) {
          const std::string taken = instance;
          instance = nextInstanceName(instance);
          logger().fine("Name \"" + taken + "\" is taken; trying \"" + instance + "\"");
          emit(AdvertiseEvent{AdvertiseEventKind::nameConflict, taken, {}, {}});
          // The handler may have stopped the advertisement during the event, and probing must not
          // go on with a closed socket.
          if (session != s) throw MdnsError(MdnsErrorCode::stopped, "Stopped");
        }
        if (hostConflict) hostLabel = randomHostLabel();
        // From the 15th conflict on, each new round is held back by 5 s.
        if (conflicts >= kConflictsBeforeBackoff) co_await sleep(kConflictBackoff, s);
        continue;
      }
      // The names are kept after a lost tie-break. If the other host really takes them, it will
      // defend them in the next round and cause an ordinary conflict.
      if (lostTieBreak) {
        co_await sleep(kTieBreakLossDelay, s);
        continue;
      }
      co_return;
    }
  }

  static asio::awaitable<void> announce(std::shared_ptr<Impl> self, uint64_t s) {
    for (int i = 0; i < kAnnouncements; ++i) {
      // Checked before each sending, because a clash during the one-second gap sets the state back
      // to probing and the name may no longer be announced.
      if (self->session != s || self->state != State::announced) co_return;
      self->sendAnnouncement(false);
      if (i + 1 == kAnnouncements) break;
      self->announceTimer.expires_after(kAnnounceInterval);
      co_await self->announceTimer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

  // A clash after the name was claimed: rename and claim again.
  static asio::awaitable<void> reclaim(std::shared_ptr<Impl> self, uint64_t s) {
    try {
      co_await self->probeUntilUnique(s);
    } catch (const MdnsError& e) {
      // A changed session means that someone else has already closed this advertisement, so there
      // is nothing to close or report.
      if (self->session != s) co_return;
      // Closing comes before the event, so the handler finds the responder idle. close() leaves
      // the handler set, which emit needs.
      self->close();
      self->emit(AdvertiseEvent{AdvertiseEventKind::error, {}, e.what(), e.code()});
      co_return;
    }
    self->state = State::announced;
    spawnDetached(self->executor, "announce the service", announce(self, s));
    // Also sent when only the host label clashed; the instance name in the event is then the same
    // as before.
    self->emit(AdvertiseEvent{AdvertiseEventKind::renamed, self->instance, {}, {}});
  }

  void checkConflicts(const DnsMessage& m, uint64_t s) {
    bool instanceClash = false;
    bool hostClash = false;
    const DnsName inst = instanceName();
    const DnsName host = hostName();
    for (const auto* section : {&m.answers, &m.additionals}) {
      for (const auto& r : *section) {
        // TTL 0 means the sender is giving the record up, and a record equal to ours does not
        // contradict it, so neither is a clash.
        if (r.ttl == 0 || r.rclass != kClassIn || isOurs(r)) continue;
        if ((r.type == type(RecordType::SRV) || r.type == type(RecordType::TXT)) &&
            r.name == inst) {
          instanceClash = true;
        } else if (r.type == type(RecordType::A) && r.name == host) {
          hostClash = true;
        }
      }
    }
    if (!instanceClash && !hostClash) return;
    // probeUntilUnique is already running and will choose the new name itself, so only the flags
    // are raised.
    if (state == State::probing) {
      instanceConflict |= instanceClash;
      hostConflict |= hostClash;
      return;
    }
    // Announced: a responder that holds the same name with other data.
    if (instanceClash) {
      const std::string taken = instance;
      instance = nextInstanceName(instance);
      emit(AdvertiseEvent{AdvertiseEventKind::nameConflict, taken, {}, {}});
      // The handler may have stopped the advertisement; going on would turn the closed state back
      // to probing.
      if (session != s) return;
    }
    if (hostClash) hostLabel = randomHostLabel();
    // Set before the coroutine is spawned, so a second clash in the meantime only raises flags and
    // does not start another reclaim.
    state = State::probing;
    spawnDetached(executor, "reclaim the service name", reclaim(shared_from_this(), s));
  }

  // Another responder probing for one of our names at the same time (RFC 6762 8.2).
  void checkTieBreak(const DnsMessage& m) {
    // The instance and host names are judged separately, each against the proposed records of the
    // same name.
    for (const auto& [name, ours] : {std::pair{instanceName(), uniqueInstanceRecords()},
                                     std::pair{hostName(), addressRecords(0)}}) {
      std::vector<DnsRecord> theirs;
      for (const auto& r : m.authorities) {
        if (r.name == name) theirs.push_back(r);
      }
      if (theirs.empty()) continue;
      // Equal sets give 0 and do not count as a loss, so a copy of our own probe does no harm.
      if (compareSets(ours, theirs) < 0) lostTieBreak = true;
    }
  }

  void answer(const DnsMessage& m, const Datagram& d, uint64_t s) {
    // Multicast DNS queriers send from port 5353. Another source port means a plain DNS client
    // that expects a direct unicast reply.
    const bool legacy = d.source.port() != kMdnsPort;
    // Probes carry their proposed records in the authority section, which ordinary queries leave
    // empty.
    const bool probe = !m.authorities.empty();
    const auto mine = records(d.interfaceIndex);
    std::vector<DnsRecord> answers;
    auto has = [](const std::vector<DnsRecord>& list, const DnsRecord& r) {
      return std::any_of(list.begin(), list.end(),
                         [&](const DnsRecord& x) { return x.sameRecord(r); });
    };
    // QU questions are answered on the group too (RFC 6762 allows it): the querier's port
    // 5353 may be shared, so a unicast reply could reach another socket than the asking one.
    for (const auto& q : m.questions) {
      if (q.qclass != kClassIn && q.qclass != type(RecordType::ANY)) continue;
      for (const auto& r : mine) {
        if (!(r.name == q.name) || (q.type != r.type && q.type != type(RecordType::ANY))) continue;
        // A record the querier already holds is left out if at least half its lifetime remains:
        // for a TTL of 4500 s, a known answer with 2250 s suppresses ours and one with 2249 s does
        // not.
        const bool known = std::any_of(m.answers.begin(), m.answers.end(), [&](const DnsRecord& k) {
          return k.sameRecord(r) && k.ttl * 2 >= r.ttl;
        });
        if (known && !legacy) continue;
        if (!has(answers, r)) answers.push_back(r);
      }
    }
    if (answers.empty()) return;
    const auto now = Clock::now();
    if (!legacy) {
      const auto limit =
          probe ? Clock::duration(kProbeDefenceRateLimit) : Clock::duration(kMulticastRateLimit);
      // Drops what the whole group heard a moment ago. Legacy clients skip this test, as they do
      // not listen to the group.
      std::erase_if(answers, [&](const DnsRecord& r) {
        auto it = lastMulticast.find(recordKey(r));
        return it != lastMulticast.end() && now - it->second < limit;
      });
      if (answers.empty()) return;
    }
    std::vector<DnsRecord> additionals;
    auto addAdditional = [&](const DnsRecord& r) {
      if (!has(answers, r) && !has(additionals, r)) additionals.push_back(r);
    };
    const DnsName inst = instanceName();
    // Adds what the querier would ask for next: SRV, TXT and addresses for a PTR answer, addresses
    // for an SRV answer. Records already among the answers are not repeated.
    for (const auto& a : std::vector<DnsRecord>(answers)) {
      const bool ptrToUs =
          a.type == type(RecordType::PTR) && std::get<PtrRecordData>(a.data).target == inst;
      if (ptrToUs) {
        for (const auto& r : uniqueInstanceRecords()) addAdditional(r);
      }
      if (ptrToUs || a.type == type(RecordType::SRV)) {
        for (const auto& r : addressRecords(d.interfaceIndex)) addAdditional(r);
      }
    }
    DnsMessage reply;
    reply.flags = DnsMessage::kFlagResponse | DnsMessage::kFlagAuthoritative;
    if (legacy) {
      // RFC 6762 section 6.7: a plain DNS client gets the id, the questions, short TTLs.
      reply.id = m.id;
      reply.questions = m.questions;
      for (auto* list : {&answers, &additionals}) {
        for (auto& r : *list) {
          // The cache-flush bit is a multicast DNS extension that a plain client would read as
          // part of the record class, so it is cleared.
          r.ttl = std::min(r.ttl, kLegacyUnicastMaxTtl);
          r.cacheFlush = false;
        }
      }
      reply.answers = std::move(answers);
      reply.additionals = std::move(additionals);
      socket.sendTo(encodeMessage(reply), d.source);
      return;
    }
    // A single answer without cacheFlush makes the whole reply count as shared and wait.
    const bool allUnique = std::all_of(answers.begin(), answers.end(),
                                       [](const DnsRecord& r) { return r.cacheFlush; });
    reply.answers = std::move(answers);
    reply.additionals = std::move(additionals);
    // Unique records have no other responder to collide with, and a prober needs the objection
    // before its next step, so both are answered at once.
    if (probe || allUnique) {
      sendReply(reply, d.interfaceIndex);
      return;
    }
    // Shared answers wait 20-120 ms so that responders do not all answer at once.
    std::uniform_int_distribution<int> delay(static_cast<int>(kSharedAnswerMinDelay.count()),
                                             static_cast<int>(kSharedAnswerMaxDelay.count()));
    spawnDetached(executor, "send a delayed multicast DNS reply",
                  delayedReply(shared_from_this(), s, std::move(reply), d.interfaceIndex,
                               std::chrono::milliseconds(delay(rng))));
  }

  void sendReply(const DnsMessage& reply, unsigned interfaceIndex) {
    const auto& joined = socket.interfaces();
    const bool known = std::any_of(joined.begin(), joined.end(), [&](const NetworkInterface& i) {
      return i.index == interfaceIndex;
    });
    // A query that came in elsewhere (or from nowhere known) is answered everywhere.
    socket.sendMulticast(encodeMessage(reply),
                         known ? std::optional(interfaceIndex) : std::nullopt);
    const auto now = Clock::now();
    // Only the answers are stamped. Additional records stay free to be sent when someone asks for
    // them directly.
    for (const auto& r : reply.answers) lastMulticast[recordKey(r)] = now;
  }

  static asio::awaitable<void> delayedReply(std::shared_ptr<Impl> self, uint64_t s,
                                            DnsMessage reply, unsigned interfaceIndex,
                                            Clock::duration delay) {
    // Each reply has its own timer because several can be waiting at the same time.
    asio::steady_timer t(self->executor);
    t.expires_after(delay);
    co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
    // close() does not cancel this timer, so the check drops replies from an ended advertisement.
    // The state test holds back a reply built with a name that is being reclaimed.
    if (self->session == s && self->state == State::announced)
      self->sendReply(reply, interfaceIndex);
  }

  void onDatagram(const Datagram& d, uint64_t s) {
    DnsMessage m;
    try {
      m = decodeMessage(d.bytes);
    } catch (const DnsDecodeError& e) {
      logger().fine("Dropped a malformed mDNS packet from " + d.source.address().to_string() +
                    ": " + e.what());
      return;
    }
    if (m.isResponse()) {
      // Responses from another port are ignored, so they cannot force a rename.
      if (d.source.port() == kMdnsPort) checkConflicts(m, s);
      return;
    }
    // Queries get no answers while probing, since the names are not ours yet; only the proposed
    // records of other probers matter.
    if (state == State::probing) {
      checkTieBreak(m);
    } else if (state == State::announced) {
      answer(m, d, s);
    }
  }

  static asio::awaitable<void> receiveLoop(std::shared_ptr<Impl> self, uint64_t s) {
    while (self->session == s && self->state != State::idle) {
      Datagram d;
      try {
        d = co_await self->socket.receive();
      } catch (const MdnsError& e) {
        if (self->session != s || e.code() == MdnsErrorCode::stopped) co_return;
        self->close();
        self->emit(AdvertiseEvent{AdvertiseEventKind::error, {}, e.what(), e.code()});
        co_return;
      }
      if (self->session == s) {
        // An exception while handling one packet is logged and the loop goes on, so it does not
        // end the advertisement.
        try {
          self->onDatagram(d, s);
        } catch (const std::exception& e) {
          logger().warning("mDNS packet handling failed", e.what());
        }
      }
    }
  }

  void close() {
    // The session must change before the cancellations, since the woken coroutines compare it to
    // see that they are finished.
    ++session;
    state = State::idle;
    socket.close();
    probeTimer.cancel();
    announceTimer.cancel();
    lastMulticast.clear();
  }

  void stop() {
    // The goodbye has to go out before close(), while the socket is still open.
    if (state == State::announced) sendAnnouncement(true);
    if (state != State::idle) logger().fine("Stopped advertising \"" + instance + "\"");
    close();
    handler = nullptr;
  }
};

MdnsResponder::MdnsResponder(asio::any_io_executor executor, ResponderOptions options)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(options))) {}

MdnsResponder::~MdnsResponder() {
  // Coroutines still waiting hold their own reference to the Impl and end when they see the new
  // session.
  impl_->stop();
}

asio::awaitable<std::string> MdnsResponder::advertise(ServiceRegistration service,
                                                      Handler handler) {
  // The local copy keeps the Impl alive during the waits below, even if the MdnsResponder is
  // destroyed.
  auto self = impl_;
  if (self->state != Impl::State::idle) {
    throw MdnsError(MdnsErrorCode::badArgument, "A service is already advertised");
  }
  // Names and TXT entries are checked before the socket is opened, so a bad argument leaves the
  // responder idle and unchanged.
  DnsName typeName = serviceTypeName(service.serviceType);
  std::string instance = instanceLabel(service.instanceName);
  std::vector<std::string> txt;
  try {
    txt = encodeTxtEntries(service.txt);
  } catch (const DnsEncodeError& e) {
    throw MdnsError(MdnsErrorCode::badArgument, e.what());
  }
  std::vector<NetworkInterface> interfaces = self->options.interfaces;
  if (interfaces.empty()) interfaces = usableInterfaces();
  self->socket.open(std::move(interfaces));
  const uint64_t s = ++self->session;
  self->service = std::move(service);
  self->typeName = std::move(typeName);
  self->instance = std::move(instance);
  self->txtStrings = std::move(txt);
  self->hostLabel = self->options.hostLabel.empty() ? randomHostLabel() : self->options.hostLabel;
  self->handler = std::move(handler);
  // Must come before receiveLoop is spawned, because that loop ends at once when it finds the idle
  // state.
  self->state = Impl::State::probing;
  spawnDetached(self->executor, "receive multicast DNS queries", Impl::receiveLoop(self, s));
  try {
    co_await self->probeUntilUnique(s);
  } catch (...) {
    // If the session has moved on, the advertisement is already closed and a newer one may be
    // running, which must not be closed here.
    if (self->session == s) self->close();
    throw;
  }
  self->state = Impl::State::announced;
  spawnDetached(self->executor, "announce the service", Impl::announce(self, s));
  logger().fine("Advertising \"" + self->instance + "\" on " + self->hostName().toString());
  // The claimed name can differ from the requested one after conflicts, so callers should use this
  // result.
  co_return self->instance;
}

asio::awaitable<void> MdnsResponder::stop() {
  impl_->stop();
  co_return;
}

bool MdnsResponder::advertising() const {
  // False while a name is being probed, including the time a clash is being settled.
  return impl_->state == Impl::State::announced;
}

std::string MdnsResponder::instanceName() const {
  // Changes when a conflict forces another name, and keeps the last name after a stop.
  return impl_->instance;
}

std::string MdnsResponder::hostName() const {
  return impl_->hostName().toString();
}

}  // namespace qv::mdns
