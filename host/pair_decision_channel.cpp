/*
 * Carries one yes or no from the host user to the waiting pair request, and puts the channel into
 * the server state or takes it out again, always as a changed copy of that state.
 */
#include "host/pair_decision_channel.hpp"

namespace qv {

PairDecisionChannel::PairDecisionChannel(asio::any_io_executor executor)
    : closed_(std::move(executor)) {}

void PairDecisionChannel::send(bool decision) {
  if (closed_.isSet()) return;
  // Stored before the close, so that a waiter woken by it finds the decision.
  decision_ = decision;
  close();
}

void PairDecisionChannel::close() {
  closed_.set();
}

asio::awaitable<void> PairDecisionChannel::wait() {
  co_await closed_.wait();
}

std::shared_ptr<PairDecisionChannel> pendingChannel(const ServerState& state) {
  // Null when nothing is pending.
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
