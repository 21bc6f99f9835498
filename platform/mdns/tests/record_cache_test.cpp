/*
 * Checks how RecordCache ages, refreshes, replaces and evicts DNS records. Time points are passed
 * in by hand, so a test steps through seconds or a whole day without sleeping. The records share
 * one host name and differ in the last address byte, by which results are read back. Calls within
 * a test build on each other: expiring and asking for due refreshes both change the cache, so
 * their order matters.
 */
#include "platform/mdns/record_cache.hpp"

#include <gtest/gtest.h>

namespace qv::mdns {
namespace {

using namespace std::chrono_literals;

const DnsName kHost({"h", "local"});
const Clock::time_point t0 = Clock::time_point{} + 1h;

DnsRecord a(uint8_t last, uint32_t ttl, bool flush = false) {
  DnsRecord r = makeA(kHost, {10, 0, 0, last}, ttl);
  r.cacheFlush = flush;
  return r;
}

// Addresses of the live A records of kHost, in cache order.
std::vector<int> live(const RecordCache& cache, Clock::time_point now) {
  std::vector<int> out;
  for (const auto& r : cache.find(kHost, static_cast<uint16_t>(RecordType::A), now)) {
    out.push_back(std::get<ARecordData>(r.data).address[3]);
  }
  return out;
}

TEST(RecordCache, RecordsLiveForTheirTtlAndReportRemainingSeconds) {
  RecordCache cache;
  EXPECT_EQ(cache.insert(a(1, 120), t0), RecordCache::Change::added);
  auto found = cache.find(kHost, static_cast<uint16_t>(RecordType::A), t0 + 100s);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ttl, 20u);
  EXPECT_TRUE(cache.expire(t0 + 119s).empty());
  EXPECT_EQ(cache.expire(t0 + 120s).size(), 1u);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(RecordCache, RefreshQueriesAtEightyToNinetyFivePercentOnceEach) {
  RecordCache cache(kMaxCacheEntries, 42);
  cache.insert(a(1, 100), t0);
  // Each point is 80/85/90/95 % plus at most 2 % of jitter.
  struct Step {
    Clock::duration at;
    std::size_t due;
  };
  // With a TTL of 100 s one percent is one second, so the jitter windows are 80-82, 85-87, 90-92
  // and 95-97 s. Probing 10 ms past a window makes the result independent of the jitter drawn; the
  // repeated 82010 ms shows that a refresh is handed out once.
  const std::vector<Step> steps = {{79s, 0},     {82010ms, 1}, {82010ms, 0}, {84s, 0},
                                   {87010ms, 1}, {92010ms, 1}, {97010ms, 1}, {99s, 0}};
  for (const auto& s : steps) {
    EXPECT_EQ(cache.dueRefreshes(t0 + s.at).size(), s.due)
        << std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count() << " ms";
  }
  // Hearing the record again starts its lifetime and refresh points afresh.
  cache.insert(a(1, 100), t0 + 99s);
  EXPECT_TRUE(cache.expire(t0 + 150s).empty());
  EXPECT_EQ(cache.dueRefreshes(t0 + 99s + 82010ms).size(), 1u);
}

TEST(RecordCache, LateWakeUpSendsOneRefreshNotABurst) {
  RecordCache cache(kMaxCacheEntries, 7);
  cache.insert(a(1, 100), t0);
  // All four points have passed by 97.1 s, yet one refresh comes back and the skipped ones are not
  // made up later.
  EXPECT_EQ(cache.dueRefreshes(t0 + 97100ms).size(), 1u);
  EXPECT_TRUE(cache.dueRefreshes(t0 + 99s).empty());
}

TEST(RecordCache, NextDeadlineIsTheEarliestRefreshOrExpiry) {
  RecordCache cache(kMaxCacheEntries, 3);
  EXPECT_FALSE(cache.nextDeadline());
  cache.insert(a(1, 100), t0);
  const auto next = *cache.nextDeadline();
  EXPECT_GE(next, t0 + 80s);
  EXPECT_LE(next, t0 + 82s);
}

TEST(RecordCache, GoodbyeHidesTheRecordAndDropsItOneSecondLater) {
  RecordCache cache;
  cache.insert(a(1, 120), t0);
  cache.insert(a(2, 120), t0);
  // TTL 0 moves the end to 11 s: lookups stop at once, while the entry stays stored until then.
  EXPECT_EQ(cache.insert(a(1, 0), t0 + 10s), RecordCache::Change::goodbye);
  EXPECT_EQ(live(cache, t0 + 10s), std::vector<int>{2});
  EXPECT_TRUE(cache.expire(t0 + 10500ms).empty());
  EXPECT_EQ(cache.expire(t0 + 11s).size(), 1u);
  // A goodbye for a record never heard changes nothing.
  EXPECT_EQ(cache.insert(a(9, 0), t0 + 12s), RecordCache::Change::ignored);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(RecordCache, CacheFlushReplacesOlderRecordsButKeepsThoseOfTheSameBurst) {
  RecordCache cache;
  cache.insert(a(1, 120, true), t0);
  cache.insert(a(2, 120, true), t0 + 500ms);  // same announcement burst: both stay
  EXPECT_EQ(live(cache, t0 + 500ms), (std::vector<int>{1, 2}));
  // Records 1 and 2 are now 5 s and 4.5 s old, too old for the same burst; they are hidden at once
  // and leave storage a second later.
  cache.insert(a(3, 120, true), t0 + 5s);  // the host's address changed
  EXPECT_EQ(live(cache, t0 + 5s), std::vector<int>{3});
  EXPECT_EQ(cache.expire(t0 + 6s).size(), 2u);
  // A record that comes back revives.
  cache.insert(a(3, 120, true), t0 + 7s);
  EXPECT_EQ(live(cache, t0 + 7s), std::vector<int>{3});
}

TEST(RecordCache, HardCapEvictsTheRecordClosestToItsEnd) {
  RecordCache cache(3);
  cache.insert(a(1, 300), t0);
  cache.insert(a(2, 50), t0);
  cache.insert(a(3, 200), t0);
  // The cache is full, and of 300, 50 and 200 s left the 50 s record has the least, so it makes
  // room.
  EXPECT_EQ(cache.insert(a(4, 100), t0), RecordCache::Change::added);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(live(cache, t0), (std::vector<int>{1, 3, 4}));
}

TEST(RecordCache, HugeTtlsAreHeldToOneDay) {
  RecordCache cache;
  cache.insert(a(1, 0xFFFFFFFF), t0);
  // For one day the first refresh falls between 19.2 h and 19.68 h and the second no earlier than
  // 20.4 h, so one is due.
  EXPECT_EQ(cache.dueRefreshes(t0 + 20h).size(), 1u);
  EXPECT_EQ(cache.expire(t0 + 24h).size(), 1u);
}

TEST(RecordCache, KnownAnswersNeedHalfTheirTtlLeft) {
  RecordCache cache;
  cache.insert(a(1, 100), t0);
  // Exactly half left still counts: 50 of 100 s passes, 49 does not.
  EXPECT_TRUE(cache.hasFresh(a(1, 100), t0 + 50s));
  EXPECT_FALSE(cache.hasFresh(a(1, 100), t0 + 51s));
  EXPECT_FALSE(cache.hasFresh(a(2, 100), t0));
}

}  // namespace
}  // namespace qv::mdns
