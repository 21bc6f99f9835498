#include "shell/core_shutdown.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {

const log::Logger kInit("Init");

// Taken by whichever side gets there first: the loop's handler, or the caller after join.
class PendingTearDown {
 public:
  explicit PendingTearDown(std::function<void()> fn) : fn_(std::move(fn)) {}
  std::function<void()> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(fn_, {});
  }

 private:
  std::mutex mutex_;
  std::function<void()> fn_;
};

}  // namespace

void shutDownOnLoop(AppLoop& loop, std::function<void()> tearDown,
                    std::chrono::milliseconds limit) {
  auto pending = std::make_shared<PendingTearDown>(std::move(tearDown));
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  asio::post(loop.executor(), [pending, done] {
    if (auto fn = pending->take()) fn();
    done->set_value();
  });
  if (finished.wait_for(limit) != std::future_status::ready) {
    kInit.warning("The app loop did not finish in time; the core ends after the loop stopped");
  }
  loop.stop();
  loop.join();
  if (auto fn = pending->take()) fn();
}

}  // namespace qv::shell
