/*
 * Drives a token limiter with a clock that the tests move by hand, so refill times are checked to
 * the millisecond without sleeping. Each test gives FakeClock's closure to a limiter, spends
 * tokens through tryAcquire and then steps the clock to one side or the other of the moment when a
 * token is due. The closure holds the clock's address, so the clock is declared before the limiter
 * and outlives it.
 */
#include "host/rate_limiter.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  RateLimiter::Clock::time_point now{std::chrono::hours(1000)};
  RateLimiter::Now fn() {
    return [this] { return now; };
  }
};

int grantsInBurst(RateLimiter& limiter, const std::string& key, int attempts) {
  int granted = 0;
  for (int i = 0; i < attempts; ++i) granted += limiter.tryAcquire(key) ? 1 : 0;
  return granted;
}

TEST(RateLimiter, PairLimiterGrantsTenThenOneEverySixSeconds) {
  FakeClock clock;
  RateLimiter limiter(10, clock.fn());
  EXPECT_EQ(grantsInBurst(limiter, "10.0.0.1", 11), 10);
  // Ten tokens a minute make one every 6 s, so 5999 ms is one millisecond short.
  clock.now += 5999ms;
  EXPECT_FALSE(limiter.tryAcquire("10.0.0.1"));
  clock.now += 1ms;
  EXPECT_TRUE(limiter.tryAcquire("10.0.0.1"));
  EXPECT_FALSE(limiter.tryAcquire("10.0.0.1"));
}

TEST(RateLimiter, FractionsAreDroppedOnlyWhenAWholeTokenIsGained) {
  FakeClock clock;
  RateLimiter limiter(10, clock.fn());
  ASSERT_EQ(grantsInBurst(limiter, "a", 10), 10);
  // 9 s gains 1.5 tokens: one is granted, the half is dropped with the refill time moved.
  clock.now += 9s;
  EXPECT_TRUE(limiter.tryAcquire("a"));
  EXPECT_FALSE(limiter.tryAcquire("a"));
  clock.now += 5s;  // 5 s since the refill: still below one token
  EXPECT_FALSE(limiter.tryAcquire("a"));
  clock.now += 1s;
  EXPECT_TRUE(limiter.tryAcquire("a"));
}

TEST(RateLimiter, AttemptsOneSecondApartKeepCountingTowardTheNextToken) {
  FakeClock clock;
  RateLimiter limiter(10, clock.fn());
  ASSERT_EQ(grantsInBurst(limiter, "a", 10), 10);
  // A refused attempt must leave the refill time alone; if each one moved it, one-second steps
  // would never add up to the 6 s a token takes.
  for (int second = 1; second <= 5; ++second) {
    clock.now += 1s;
    EXPECT_FALSE(limiter.tryAcquire("a")) << second;
  }
  clock.now += 1s;
  EXPECT_TRUE(limiter.tryAcquire("a"));
}

TEST(RateLimiter, AddressesAreIndependent) {
  FakeClock clock;
  RateLimiter limiter(2, clock.fn());
  EXPECT_EQ(grantsInBurst(limiter, "10.0.0.1", 3), 2);
  EXPECT_EQ(grantsInBurst(limiter, "10.0.0.2", 3), 2);
}

TEST(RateLimiter, EvictsBucketsStrictlyOlderThanTwoWindows) {
  FakeClock clock;
  RateLimiter limiter(1, clock.fn());
  ASSERT_TRUE(limiter.tryAcquire("old"));
  clock.now += 1s;
  ASSERT_TRUE(limiter.tryAcquire("young"));
  clock.now += 119s;  // "old" refilled exactly 120 s ago, "young" 119 s ago
  ASSERT_TRUE(limiter.tryAcquire("other"));
  EXPECT_EQ(limiter.bucketCount(), 3u);
  clock.now += 1s;  // "old" is now 121 s back
  // "old" goes while "young", at exactly 120 s, stays, so the three left are young, other and
  // other2.
  ASSERT_TRUE(limiter.tryAcquire("other2"));
  EXPECT_EQ(limiter.bucketCount(), 3u);
}

TEST(RateLimiter, ClockGoingBackGainsNothingAndDoesNotFail) {
  FakeClock clock;
  RateLimiter limiter(1, clock.fn());
  ASSERT_TRUE(limiter.tryAcquire("a"));
  clock.now -= 30s;
  EXPECT_FALSE(limiter.tryAcquire("a"));
  // Ends 60 s after the first grant, which is one whole token at a limit of 1.
  clock.now += 30s + 60s;
  EXPECT_TRUE(limiter.tryAcquire("a"));
}

}  // namespace
}  // namespace qv
