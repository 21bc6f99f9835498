/*
 * Grants or refuses requests per key from token buckets that refill with elapsed time. An attempt
 * first drops old buckets, then refills the key's bucket and stores it back, one token lighter
 * when granted.
 */
#include "host/rate_limiter.hpp"

#include <algorithm>

namespace qv {

RateLimiter::RateLimiter(int capacity, Now now) : capacity_(capacity), now_(std::move(now)) {}

RateLimiter::TokenBucket RateLimiter::refill(TokenBucket bucket, Clock::time_point now) const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(now - bucket.refilledAt).count();
  const auto windowUs = std::chrono::duration_cast<std::chrono::microseconds>(kWindow).count();
  // Integer division toward zero: the fraction of a token is dropped, and a negative
  // elapsed time gains nothing.
  const long long gained = static_cast<long long>(capacity_) * elapsed / windowUs;
  // The old stamp stays, so short waits add up: at capacity 10 a token takes 6 s, and asking after
  // 3 s does not restart the count.
  if (gained < 1) return bucket;
  const long long tokens = std::clamp<long long>(bucket.tokens + gained, 0, capacity_);
  return TokenBucket{static_cast<int>(tokens), now};
}

bool RateLimiter::tryAcquire(const std::string& key) {
  const auto now = now_();
  // After 120 s a refill would reach full capacity anyway, so forgetting the bucket changes no
  // answer.
  std::erase_if(buckets_,
                [&](const auto& entry) { return now - entry.second.refilledAt > kEvictAfter; });
  auto it = buckets_.find(key);
  TokenBucket bucket = it == buckets_.end() ? TokenBucket{capacity_, now} : refill(it->second, now);
  if (bucket.tokens < 1) {
    buckets_.insert_or_assign(key, bucket);
    return false;
  }
  buckets_.insert_or_assign(key, TokenBucket{bucket.tokens - 1, bucket.refilledAt});
  return true;
}

}  // namespace qv
