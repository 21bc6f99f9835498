#include "shell/discovery_restart.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <vector>

#include "platform/async/spawn.hpp"

namespace qv::shell {

struct DiscoveryRestarter::Run {
  std::vector<asio::any_completion_handler<void(std::exception_ptr)>> waiters;
  std::exception_ptr error;
  bool finished = false;
};

DiscoveryRestarter::DiscoveryRestarter(asio::any_io_executor executor, Step step)
    : executor_(std::move(executor)), step_(std::move(step)) {}

DiscoveryRestarter::~DiscoveryRestarter() {
  *alive_ = false;
}

// Not a coroutine: the request counts when it is made, and each caller's completion waits
// in the run it joined.
asio::awaitable<void> DiscoveryRestarter::restartDiscovery() {
  ++generation_;
  // Taken before the loop starts: co_spawn may run it inline to its end.
  auto run = running_;
  if (!run) {
    run = running_ = std::make_shared<Run>();
    spawnDetached(executor_, "restart discovery", loop(run));
  }
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
      [run, executor = executor_](auto handler) {
        if (run->finished) {
          asio::post(executor, [h = std::move(handler), error = run->error]() mutable {
            std::move(h)(error);
          });
          return;
        }
        run->waiters.emplace_back(std::move(handler));
      },
      asio::use_awaitable);
}

asio::awaitable<void> DiscoveryRestarter::loop(std::shared_ptr<Run> run) {
  auto alive = alive_;
  // The waiters are answered even when the restarter went during the step.
  const auto executor = executor_;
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
  for (auto& waiter : run->waiters) {
    asio::post(executor,
               [h = std::move(waiter), error = run->error]() mutable { std::move(h)(error); });
  }
  run->waiters.clear();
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
