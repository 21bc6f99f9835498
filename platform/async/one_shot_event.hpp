#pragma once
// An event for coroutines on one thread that happens once: `set` wakes every waiter, and a
// wait that starts after it returns at once. Not thread-safe (lives on its executor's thread).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace qv {

namespace asio = boost::asio;

class OneShotEvent {
 public:
  explicit OneShotEvent(asio::any_io_executor executor);
  OneShotEvent(const OneShotEvent&) = delete;
  OneShotEvent& operator=(const OneShotEvent&) = delete;

  // Idempotent.
  void set();
  bool isSet() const { return set_; }
  // Returns once the event is set. Throws operation_aborted when the waiting coroutine is
  // cancelled before that.
  asio::awaitable<void> wait();

 private:
  // Never expires: cancelling it is the wake-up.
  asio::steady_timer timer_;
  bool set_ = false;
};

}  // namespace qv
