#pragma once
// The coalesced restart of discovery. Any number of callers may ask for a restart at once;
// at most one restart loop runs, and requests that arrive while a step runs cause exactly
// one more step, however many they are. Every caller of one loop completes when it ends.
// Lives on the app loop.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "shell/discovery_port.hpp"

namespace qv::shell {

class DiscoveryRestarter {
 public:
  using Step = std::function<asio::awaitable<void>()>;

  DiscoveryRestarter(asio::any_io_executor executor, Step step);
  ~DiscoveryRestarter();
  DiscoveryRestarter(const DiscoveryRestarter&) = delete;
  DiscoveryRestarter& operator=(const DiscoveryRestarter&) = delete;

  // Completes when discovery has been restarted for the newest request; raises the error of
  // the last step only when no newer request was pending when it failed.
  asio::awaitable<void> restartDiscovery();

  std::int64_t restartGeneration() const { return generation_; }
  bool running() const { return running_ != nullptr; }

 private:
  struct Run;
  asio::awaitable<void> loop(std::shared_ptr<Run> run);

  asio::any_io_executor executor_;
  Step step_;
  std::int64_t generation_ = 0;
  std::shared_ptr<Run> running_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What one restart step reads besides discovery itself.
struct RestartInputs {
  // The running server's port, none while it is stopped.
  std::function<std::optional<int>()> serverPort;
  std::function<bool()> mdnsScanEnabled;
};

// One restart step: multicast DNS stopped, the UDP listener restarted (a quick check when it
// stays off), and advertising and browsing started again while the server runs, this device
// is discoverable and multicast DNS is enabled.
asio::awaitable<void> restartDiscoveryStep(DiscoveryPort& discovery, const RestartInputs& inputs);

}  // namespace qv::shell
