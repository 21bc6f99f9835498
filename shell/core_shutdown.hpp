#pragma once
// Ends what lives on the app loop without letting any of it die under a running handler.

#include <chrono>
#include <functional>

#include "platform/async/app_loop.hpp"

namespace qv::shell {

// `tearDown` runs as a handler of the loop when the loop gets to it within `limit`; the
// loop is then stopped and joined. When the loop is still busy at the limit, it is stopped
// and joined first and `tearDown` runs on the calling thread afterwards, when no handler
// can run any more. `tearDown` runs exactly once either way.
void shutDownOnLoop(AppLoop& loop, std::function<void()> tearDown, std::chrono::milliseconds limit);

}  // namespace qv::shell
