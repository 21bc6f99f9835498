#pragma once
// The one-shot channel through which the host user's answer reaches a waiting pairing
// request: the first decision counts, and it closes the channel.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/async/one_shot_event.hpp"
#include "records/server_state.hpp"

namespace qv {

namespace asio = boost::asio;

class PairDecisionChannel final : public PairResponseHandler {
 public:
  explicit PairDecisionChannel(asio::any_io_executor executor);

  bool isClosed() const override { return closed_.isSet(); }
  const std::optional<bool>& decision() const { return decision_; }
  // Delivers the decision and closes; does nothing once closed.
  void send(bool decision) override;
  // Closes without a decision; a waiter wakes with none.
  void close() override;
  // Waits until the channel closes (at once when it is closed); cancellable.
  asio::awaitable<void> wait();

 private:
  OneShotEvent closed_;
  std::optional<bool> decision_;
};

// The pending request's channel when it is one of ours.
std::shared_ptr<PairDecisionChannel> pendingChannel(const ServerState& state);
ServerState withPending(const ServerState& state, std::string fingerprint,
                        std::shared_ptr<PairDecisionChannel> channel);
ServerState withoutPending(const ServerState& state);

}  // namespace qv
