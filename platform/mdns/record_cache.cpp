/*
 * Keeps received records in a flat vector and tracks for each one when it ends and when it should
 * next be asked for again. insert() sets those times, and schedule() works out nextRefresh from
 * them. A caller can sleep until nextDeadline(), then call dueRefreshes() for records to query
 * again and expire() for those that are gone. Entries marked dying are hidden from find() and
 * hasFresh() but wait in the vector for expire().
 */
#include "platform/mdns/record_cache.hpp"

#include <algorithm>

namespace qv::mdns {

namespace {

constexpr std::chrono::seconds kGoodbyeGrace{1};
constexpr std::chrono::seconds kFlushGrace{1};
constexpr int kRefreshPercents[] = {80, 85, 90, 95};
constexpr int kRefreshPoints = 4;
constexpr int kMaxJitterPermille = 20;
// A sender cannot keep a record here for longer than a day, whatever TTL it claims.
constexpr uint32_t kMaxTtlSeconds = 24 * 60 * 60;

}  // namespace

// At least one entry is allowed, so the eviction in insert() has something to pick. A non-zero
// seed makes the jitter repeatable.
RecordCache::RecordCache(std::size_t maxEntries, uint64_t jitterSeed)
    : maxEntries_(std::max<std::size_t>(1, maxEntries)),
      rng_(jitterSeed != 0 ? jitterSeed : std::random_device{}()) {}

// Identity is name, type, class and data. TTL and the flush bit do not count, so a goodbye finds
// the record it ends.
RecordCache::Entry* RecordCache::lookup(const DnsRecord& record) {
  const std::string key = record.name.key();
  const auto data = record.canonicalData();
  for (auto& e : entries_) {
    if (e.record.type == record.type && e.record.rclass == record.rclass && e.nameKey == key &&
        e.record.canonicalData() == data) {
      return &e;
    }
  }
  return nullptr;
}

void RecordCache::schedule(Entry& e) {
  if (e.dying || e.refreshesDone >= kRefreshPoints) {
    e.nextRefresh = Clock::time_point::max();
    return;
  }
  std::uniform_int_distribution<int> jitter(0, kMaxJitterPermille);
  // For a lifetime of 120 s the first point is 800 to 820 permille, so 96 to 98.4 s after receipt.
  // Jitter stays below the next point at 850.
  const auto permille = kRefreshPercents[e.refreshesDone] * 10 + jitter(rng_);
  e.nextRefresh = e.received + e.lifetime * permille / 1000;
}

RecordCache::Change RecordCache::insert(const DnsRecord& record, Clock::time_point now) {
  Entry* existing = lookup(record);
  // A goodbye returns before the cache-flush step, and min keeps repeated goodbyes from pushing
  // the end further out.
  if (record.ttl == 0) {
    if (existing == nullptr) return Change::ignored;
    existing->expires = std::min(existing->expires, now + kGoodbyeGrace);
    existing->dying = true;
    schedule(*existing);
    return Change::goodbye;
  }
  if (record.cacheFlush) {
    const std::string key = record.name.key();
    for (auto& e : entries_) {
      // Records up to a second old are spared, so several addresses announced together, each with
      // the flush bit, do not remove one another.
      if (&e != existing && e.record.type == record.type && e.nameKey == key &&
          now - e.received > kFlushGrace) {
        e.expires = std::min(e.expires, now + kFlushGrace);
        e.dying = true;
        schedule(e);
      }
    }
  }
  // The cap also keeps lifetime * permille in schedule() within 64 bits on a nanosecond clock.
  const auto lifetime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(std::min(record.ttl, kMaxTtlSeconds)));
  if (existing != nullptr) {
    // A record heard again starts over, even one that was dying.
    existing->record = record;
    existing->received = now;
    existing->lifetime = lifetime;
    existing->expires = now + lifetime;
    existing->refreshesDone = 0;
    existing->dying = false;
    schedule(*existing);
    return Change::refreshed;
  }
  if (entries_.size() >= maxEntries_) {
    // Full: the entry closest to its end makes room.
    auto victim = std::min_element(entries_.begin(), entries_.end(),
                                   [](auto& a, auto& b) { return a.expires < b.expires; });
    entries_.erase(victim);
  }
  Entry e{record, record.name.key(), now, now + lifetime, lifetime, 0, {}, false};
  schedule(e);
  entries_.push_back(std::move(e));
  return Change::added;
}

std::vector<DnsRecord> RecordCache::expire(Clock::time_point now) {
  std::vector<DnsRecord> gone;
  std::erase_if(entries_, [&](Entry& e) {
    if (e.expires > now) return false;
    gone.push_back(std::move(e.record));
    return true;
  });
  return gone;
}

std::vector<DnsRecord> RecordCache::dueRefreshes(Clock::time_point now) {
  std::vector<DnsRecord> due;
  for (auto& e : entries_) {
    if (e.nextRefresh > now || e.expires <= now) continue;
    // Waking 109 s into a 120 s lifetime finds the points at 96, 102 and 108 s passed: the record
    // is returned once and its next refresh falls at 114 s or a little later.
    due.push_back(e.record);
    // Points already passed (a late wake-up) are skipped, so one query per wake-up.
    while (e.refreshesDone < kRefreshPoints &&
           e.received + e.lifetime * kRefreshPercents[e.refreshesDone] / 100 <= now) {
      ++e.refreshesDone;
    }
    schedule(e);
  }
  return due;
}

std::optional<Clock::time_point> RecordCache::nextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& e : entries_) {
    const auto t = std::min(e.expires, e.nextRefresh);
    if (!next || t < *next) next = t;
  }
  return next;
}

std::vector<DnsRecord> RecordCache::find(const DnsName& name, uint16_t type,
                                         Clock::time_point now) const {
  std::vector<DnsRecord> out;
  const std::string key = name.key();
  for (const auto& e : entries_) {
    if (e.nameKey != key || e.expires <= now || e.dying) continue;
    if (type != static_cast<uint16_t>(RecordType::ANY) && e.record.type != type) continue;
    DnsRecord r = e.record;
    r.ttl = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(e.expires - now).count());
    out.push_back(std::move(r));
  }
  return out;
}

bool RecordCache::hasFresh(const DnsRecord& record, Clock::time_point now) const {
  // The cast is needed because lookup() is not const, though it changes nothing.
  auto* self = const_cast<RecordCache*>(this);
  const Entry* e = self->lookup(record);
  // With a 120 s lifetime this holds up to 60 s after receipt.
  return e != nullptr && !e->dying && (e->expires - now) * 2 >= e->lifetime;
}

}  // namespace qv::mdns
