#pragma once
// Runs asynchronous operations one at a time, in the order they asked for their turn. The
// server's start, stop and restarts go through one chain so that a restart can never
// interleave with a stop and leave a listener behind that no state names.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <deque>
#include <memory>

namespace qv {

namespace asio = boost::asio;

class LifecycleChain {
 public:
  struct Waiter;

  // Holds the turn until destroyed.
  class Turn {
   public:
    Turn() = default;
    explicit Turn(LifecycleChain* chain) : chain_(chain) {}
    Turn(Turn&& other) noexcept : chain_(std::exchange(other.chain_, nullptr)) {}
    Turn& operator=(Turn&& other) noexcept {
      if (this != &other) {
        release();
        chain_ = std::exchange(other.chain_, nullptr);
      }
      return *this;
    }
    ~Turn() { release(); }
    void release();

   private:
    LifecycleChain* chain_ = nullptr;
  };

  // Waits for the turn. Throws operation_aborted when the wait is cancelled.
  asio::awaitable<Turn> acquire();
  bool busy() const { return busy_; }

 private:
  void handOver();

  bool busy_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace qv
