#pragma once
// A lock for coroutines on one executor: waiters resume in the order they asked, each
// through a post to its own executor. Not thread-safe (lives on the app loop).

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>

namespace qv {

class AsyncLock {
 public:
  boost::asio::awaitable<void> lock() {
    if (!locked_) {
      locked_ = true;
      co_return;
    }
    auto executor = co_await boost::asio::this_coro::executor;
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [this, executor](auto handler) {
          waiters_.push_back({executor, std::move(handler)});
        },
        boost::asio::use_awaitable);
  }

  // Hands the lock to the first waiter, if any.
  void unlock() {
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    Waiter next = std::move(waiters_.front());
    waiters_.pop_front();
    boost::asio::post(next.executor,
                      [handler = std::move(next.handler)]() mutable { std::move(handler)(); });
  }

  bool locked() const { return locked_; }

 private:
  struct Waiter {
    boost::asio::any_io_executor executor;
    boost::asio::any_completion_handler<void()> handler;
  };
  bool locked_ = false;
  std::deque<Waiter> waiters_;
};

}  // namespace qv
