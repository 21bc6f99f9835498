/*
 * Grants turns in order of arrival: a released turn goes straight to the oldest waiter, whose
 * timer serves only as a wake-up signal, and busy_ stays true meanwhile so that no newcomer can
 * overtake.
 */
#include "host/lifecycle_chain.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace qv {

struct LifecycleChain::Waiter {
  explicit Waiter(asio::any_io_executor executor)
      : timer(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer timer;
  bool granted = false;
};

void LifecycleChain::Turn::release() {
  if (auto* chain = std::exchange(chain_, nullptr)) chain->handOver();
}

void LifecycleChain::handOver() {
  if (waiters_.empty()) {
    busy_ = false;
    return;
  }
  auto next = waiters_.front();
  waiters_.pop_front();
  next->granted = true;
  next->timer.cancel();
}

asio::awaitable<LifecycleChain::Turn> LifecycleChain::acquire() {
  if (!busy_) {
    busy_ = true;
    co_return Turn(this);
  }
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  waiters_.push_back(waiter);
  co_await waiter->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  // A grant and a cancelled wait both end the timer early, so only the flag tells them apart; an
  // abandoned waiter must leave the queue, or a later turn would go to nobody.
  if (!waiter->granted) {
    std::erase(waiters_, waiter);
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  co_return Turn(this);
}

}  // namespace qv
