#pragma once
// The handlers' window onto the server controller: the service registry, the running
// server's state, and the one way to change that state.

#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"
#include "records/server_state.hpp"

namespace qv {

class ServerNotRunning : public std::runtime_error {
 public:
  ServerNotRunning() : std::runtime_error("Server is not running") {}
};

using ServerStateNotifier = StateNotifier<std::optional<ServerState>>;

class ServerContext {
 public:
  using Change = std::function<std::optional<ServerState>(const std::optional<ServerState>&)>;

  ServerContext(ProviderContainer& container, ServerStateNotifier& notifier)
      : container_(container), notifier_(notifier) {}

  ProviderContainer& container() const { return container_; }
  // The running server's state; ServerNotRunning when it is stopped.
  const ServerState& readServerState() const {
    const auto& state = notifier_.state();
    if (!state) throw ServerNotRunning();
    return *state;
  }
  const std::optional<ServerState>& serverState() const { return notifier_.state(); }
  // Applies `change` to the current state (present or absent) and publishes the result.
  void updateServerState(const Change& change) { notifier_.setState(change(notifier_.state())); }

 private:
  ProviderContainer& container_;
  ServerStateNotifier& notifier_;
};

}  // namespace qv
