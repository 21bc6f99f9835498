#include "shell/discovery_restart.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

namespace qv::shell {

struct DiscoveryRestarter::Run {
  explicit Run(asio::any_io_executor executor) : done(executor) {
    done.expires_at(asio::steady_timer::time_point::max());
  }
  asio::steady_timer done;
  std::exception_ptr error;
  bool finished = false;
};

DiscoveryRestarter::DiscoveryRestarter(asio::any_io_executor executor, Step step)
    : executor_(std::move(executor)), step_(std::move(step)) {}

DiscoveryRestarter::~DiscoveryRestarter() {
  *alive_ = false;
}

// Not a coroutine: the request counts when it is made, and the shared run travels as a
// parameter of the waiting coroutine.
asio::awaitable<void> DiscoveryRestarter::restartDiscovery() {
  ++generation_;
  if (!running_) {
    running_ = std::make_shared<Run>(executor_);
    asio::co_spawn(executor_, loop(running_), asio::detached);
  }
  return waitFor(running_);
}

asio::awaitable<void> DiscoveryRestarter::waitFor(std::shared_ptr<Run> run) {
  while (!run->finished) {
    co_await run->done.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  if (run->error) std::rethrow_exception(run->error);
}

asio::awaitable<void> DiscoveryRestarter::loop(std::shared_ptr<Run> run) {
  auto alive = alive_;
  std::int64_t served = -1;
  while (*alive && served != generation_) {
    const std::int64_t target = generation_;
    std::exception_ptr failure;
    try {
      co_await step_();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) break;
    if (failure && generation_ == target) {
      run->error = failure;
      break;
    }
    // A failure with a newer request pending is forgotten: the next step answers for it.
    served = target;
  }
  if (*alive && running_ == run) running_.reset();
  run->finished = true;
  run->done.cancel();
}

asio::awaitable<void> restartDiscoveryStep(DiscoveryPort& discovery, const RestartInputs& inputs) {
  co_await discovery.stopAdvertising();
  co_await discovery.stopBrowsing();
  if (!co_await discovery.restartMulticast()) {
    co_await discovery.quickCheck(false);
  }
  const auto port = inputs.serverPort ? inputs.serverPort() : std::nullopt;
  if (port && discovery.discoverable() && inputs.mdnsScanEnabled && inputs.mdnsScanEnabled()) {
    co_await discovery.advertise(*port);
    co_await discovery.startBrowsing();
  }
}

}  // namespace qv::shell
