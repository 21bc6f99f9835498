/*
 * Adapts the server controller to the shell's HostPort: starts and restarts are passed on, and the
 * controller's state is reduced to alias and port, or none while there is no server state.
 */
#include "shell/server_host.hpp"

#include "host/server_controller.hpp"

namespace qv::shell {
namespace {

class ServerHost : public HostPort {
 public:
  explicit ServerHost(ProviderContainer& container) : controller_(container.read(serverProvider)) {
    // Takes over the current state first, so a server already running shows without waiting for a
    // change.
    follow(controller_.state());
    watching_ = controller_.watch([this](const std::optional<ServerState>& s) { follow(s); });
  }

  StateNotifier<std::optional<RunningServer>>& serverState() override { return state_; }
  asio::awaitable<void> startFromSettings() override { co_await controller_.startFromSettings(); }
  asio::awaitable<void> restart() override { co_await controller_.restart(); }

 private:
  void follow(const std::optional<ServerState>& server) {
    if (!server) {
      state_.setState(std::nullopt);
    } else {
      state_.setState(RunningServer{server->alias, static_cast<int>(server->port)});
    }
  }

  ServerController& controller_;
  StateNotifier<std::optional<RunningServer>> state_;
  // Declared last and so destroyed first, before the `state_` its callback writes to.
  Subscription watching_;
};

}  // namespace

std::shared_ptr<HostPort> makeServerHost(ProviderContainer& container) {
  return std::make_shared<ServerHost>(container);
}

}  // namespace qv::shell
