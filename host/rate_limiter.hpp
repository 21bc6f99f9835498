#pragma once
// Per-client-address token buckets. Each limited kind of request owns one limiter; the
// buckets survive server restarts because the limiters live as long as the controller.

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>

namespace qv {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::chrono::seconds kWindow{60};
  // A bucket whose last refill is strictly older than this is forgotten.
  static constexpr std::chrono::seconds kEvictAfter{2 * kWindow};

  struct TokenBucket {
    int tokens = 0;
    Clock::time_point refilledAt;
  };

  // `now` is injectable for tests; the default is the steady clock, so a change of the
  // wall clock neither grants nor withholds tokens.
  explicit RateLimiter(int capacity, Now now = &Clock::now);

  // True when a token was taken for `key` (the client's IP address without port).
  bool tryAcquire(const std::string& key);

  int capacity() const { return capacity_; }
  std::size_t bucketCount() const { return buckets_.size(); }

 private:
  TokenBucket refill(TokenBucket bucket, Clock::time_point now) const;

  int capacity_;
  Now now_;
  std::unordered_map<std::string, TokenBucket> buckets_;
};

}  // namespace qv
