#pragma once
// Locks for coroutines on one thread. Turns are granted strictly in the order they were asked
// for, and a released turn passes straight to the first waiter (nobody overtakes it). A
// waiter whose coroutine is cancelled leaves the queue and gets operation_aborted. Not
// thread-safe (they live on the app loop).

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace qv {

namespace asio = boost::asio;

class OneShotEvent;

class FifoLock {
 public:
  // Holds the turn until destroyed or released.
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Turn& operator=(Turn&& other) noexcept;
    ~Turn() { release(); }
    void release();

   private:
    friend class FifoLock;
    explicit Turn(FifoLock* lock) : lock_(lock) {}
    FifoLock* lock_ = nullptr;
  };

  FifoLock() = default;
  FifoLock(const FifoLock&) = delete;
  FifoLock& operator=(const FifoLock&) = delete;
  ~FifoLock();

  asio::awaitable<Turn> acquire();
  bool busy() const { return busy_; }
  // Nobody holds the turn or waits for it.
  bool idle() const { return !busy_ && waiters_.empty(); }

 private:
  void handOver();

  bool busy_ = false;
  std::deque<std::shared_ptr<OneShotEvent>> waiters_;
};

// One FifoLock per key, made on first use and dropped when its last turn ends, so the table
// is empty whenever nothing is queued. Keys are independent of each other.
class KeyedFifoLocks {
 public:
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    ~Turn() { release(); }
    void release();

   private:
    friend class KeyedFifoLocks;
    Turn(KeyedFifoLocks* table, std::string key, FifoLock::Turn turn);
    KeyedFifoLocks* table_ = nullptr;
    std::string key_;
    FifoLock::Turn turn_;
  };

  asio::awaitable<Turn> acquire(std::string key);
  std::size_t size() const { return locks_.size(); }

 private:
  void forgetIfIdle(const std::string& key);

  std::map<std::string, std::unique_ptr<FifoLock>> locks_;
};

}  // namespace qv
