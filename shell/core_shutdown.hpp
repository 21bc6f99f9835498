#pragma once
// Ends the core in one order, so that no handler of the app loop runs, or is destroyed, after
// what it uses has ended.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>

#include "platform/async/app_loop.hpp"

namespace qv::shell {

// 1. `stopWork` runs as a coroutine on the loop: it stops what makes new work and cancels
//    what waits (the server with its upload sessions and last history writes, discovery,
//    the mirrors); whatever resumes still finds everything alive.
// 2. The loop then runs what is ready and takes back its blocking jobs until nothing more is
//    ready, and stops (AppLoop::finish); handlers left are destroyed without running, while
//    what they hold still lives.
// 3. `tearDown` ends the registry and its services on the calling thread, when no handler
//    can run any more.
// Steps 1 and 2 share `limit`: a loop still busy then is stopped once its running handler
// returns. `tearDown` runs exactly once, always after the loop has ended.
void shutDownOnLoop(AppLoop& loop, std::function<asio::awaitable<void>()> stopWork,
                    std::function<void()> tearDown, std::chrono::milliseconds limit);

}  // namespace qv::shell
