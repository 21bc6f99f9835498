/*
 * Makes the end of a coroutine something the calling thread can wait for: the completion handler
 * on the loop fulfils a promise and the caller blocks on its future, so the caller must not be the
 * loop's own thread.
 */
#include "shell/core_shutdown.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "platform/logger/logger.hpp"

namespace qv::shell {
namespace {

const log::Logger kInit("Init");

}  // namespace

void shutDownOnLoop(AppLoop& loop, std::function<asio::awaitable<void>()> stopWork,
                    std::function<void()> tearDown, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Shared with the handler, which may still run after the wait has timed out.
  auto stopped = std::make_shared<std::promise<void>>();
  auto finished = stopped->get_future();
  asio::co_spawn(loop.executor(), stopWork(), [stopped](std::exception_ptr error) {
    if (error) kInit.warning("Stopping the core failed", log::exceptionText(error));
    // Set after a failure too, so that an error does not use up the limit.
    stopped->set_value();
  });
  if (finished.wait_until(deadline) != std::future_status::ready) {
    kInit.warning("The core did not stop in time; its work left is dropped");
  }
  loop.finish(deadline);
  tearDown();
}

}  // namespace qv::shell
