#pragma once
// The browser's cache of received records: TTL expiry, refresh queries at 80, 85, 90 and
// 95 % of a record's lifetime (plus up to 2 % jitter), goodbye and cache-flush handling
// as multicast DNS asks, and a hard cap on its size. Time is passed in by the caller, so
// tests drive it with a clock of their own.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "platform/mdns/dns_message.hpp"

namespace qv::mdns {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxCacheEntries = 512;

class RecordCache {
 public:
  enum class Change { added, refreshed, goodbye, ignored };

  explicit RecordCache(std::size_t maxEntries = kMaxCacheEntries, uint64_t jitterSeed = 0);

  // A record as received at `now`. A TTL of 0 (goodbye) leaves one second before the
  // record goes; a cache-flush record shortens the others of its name and type that are
  // older than one second to one second.
  Change insert(const DnsRecord& record, Clock::time_point now);
  // Removes and answers the records whose lifetime has ended.
  std::vector<DnsRecord> expire(Clock::time_point now);
  // Records that have reached their next refresh point; each point is answered once.
  std::vector<DnsRecord> dueRefreshes(Clock::time_point now);
  // The earliest instant at which expire or dueRefreshes has something to do.
  std::optional<Clock::time_point> nextDeadline() const;
  // Live records of this name and type (any type for ANY), their TTL set to the seconds
  // that remain. Records said goodbye to or flushed are no longer answered.
  std::vector<DnsRecord> find(const DnsName& name, uint16_t type, Clock::time_point now) const;
  // Live records answering whether at least half of their TTL remains (known answers).
  bool hasFresh(const DnsRecord& record, Clock::time_point now) const;
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    DnsRecord record;
    std::string nameKey;
    Clock::time_point received;
    Clock::time_point expires;
    Clock::duration lifetime;
    int refreshesDone = 0;  // refresh points already passed
    Clock::time_point nextRefresh;
    bool dying = false;  // goodbye or flushed: no refreshes
  };
  void schedule(Entry& e);
  Entry* lookup(const DnsRecord& record);

  std::size_t maxEntries_;
  std::vector<Entry> entries_;
  std::mt19937_64 rng_;
};

}  // namespace qv::mdns
