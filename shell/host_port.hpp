#pragma once
// What the shell needs of the sharing host: the running server's alias and port, and
// starting it from the settings.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "platform/state/provider_container.hpp"
#include "platform/state/state_notifier.hpp"

namespace qv::shell {

namespace asio = boost::asio;

struct RunningServer {
  std::string alias;
  int port = 0;
  bool operator==(const RunningServer&) const = default;
};

class HostPort {
 public:
  virtual ~HostPort() = default;
  // None while the server is stopped.
  virtual StateNotifier<std::optional<RunningServer>>& serverState() = 0;
  // Starts the server with the alias and port of the settings; raises when it cannot.
  virtual asio::awaitable<void> startFromSettings() = 0;
  // Stops and starts the server again with the settings' alias and port; raises when it
  // cannot start.
  virtual asio::awaitable<void> restart() { co_await startFromSettings(); }
};

inline const Provider<HostPort> hostPortProvider{
    "hostPortProvider", Provider<HostPort>::mustOverride("hostPortProvider not initialized")};

}  // namespace qv::shell
