#include "host/pair_decision_channel.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv {

PairDecisionChannel::PairDecisionChannel(asio::any_io_executor executor) : timer_(executor) {}

void PairDecisionChannel::send(bool decision) {
  if (closed_) return;
  decision_ = decision;
  close();
}

void PairDecisionChannel::close() {
  closed_ = true;
  timer_.cancel();
}

asio::awaitable<void> PairDecisionChannel::wait() {
  if (closed_) co_return;
  timer_.expires_at(asio::steady_timer::time_point::max());
  // Woken by close(), or cancelled by the caller.
  co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
}

std::shared_ptr<PairDecisionChannel> pendingChannel(const ServerState& state) {
  return std::dynamic_pointer_cast<PairDecisionChannel>(state.pairResponseHandler);
}

ServerState withPending(const ServerState& state, std::string fingerprint,
                        std::shared_ptr<PairDecisionChannel> channel) {
  return state.copyWith({.pairFingerprint = std::optional<std::string>(std::move(fingerprint)),
                         .pairResponseHandler = std::shared_ptr<PairResponseHandler>(channel)});
}

ServerState withoutPending(const ServerState& state) {
  return state.copyWith({.pairFingerprint = std::nullopt, .pairResponseHandler = nullptr});
}

}  // namespace qv
