/*
 * Builds a one-time event on a timer: set records the flag and cancels the timer, and wait reads
 * the flag to tell that wake-up from a cancelled coroutine.
 */
#include "platform/async/one_shot_event.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace qv {

OneShotEvent::OneShotEvent(asio::any_io_executor executor)
    : timer_(std::move(executor), asio::steady_timer::time_point::max()) {}

void OneShotEvent::set() {
  set_ = true;
  timer_.cancel();
}

asio::awaitable<void> OneShotEvent::wait() {
  while (!set_) {
    co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
    // Tested before the cancellation state, so a set that coincides with a cancellation counts.
    if (set_) break;
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
      throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
}

}  // namespace qv
