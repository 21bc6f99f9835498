#include "platform/async/loop_check.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace qv {
namespace detail {

struct LoopRunner {
  std::atomic<std::thread::id> thread{};
};

}  // namespace detail

namespace {

// The runner of a loop, kept with the loop's context itself.
class LoopRunnerService : public asio::execution_context::service {
 public:
  using key_type = LoopRunnerService;
  static inline asio::execution_context::id id;

  explicit LoopRunnerService(asio::execution_context& context) : service(context) {}

  const std::shared_ptr<detail::LoopRunner> runner = std::make_shared<detail::LoopRunner>();

 private:
  void shutdown() override {}
};

// The loop this thread runs, if any.
thread_local std::shared_ptr<detail::LoopRunner> tCurrentLoop;

void abortIfOffLoop(const detail::LoopRunner& runner, const SourcePlace& where) {
  const auto owner = runner.thread.load();
  const auto self = std::this_thread::get_id();
  if (owner == std::thread::id{} || owner == self) return;
  std::fprintf(stderr,
               "%s:%u: %s: loop-owned state touched off the app loop (thread %zu, loop thread "
               "%zu)\n",
               where.file_name(), static_cast<unsigned>(where.line()), where.function_name(),
               std::hash<std::thread::id>{}(self), std::hash<std::thread::id>{}(owner));
  std::fflush(stderr);
  std::abort();
}

}  // namespace

bool loopChecksEnabled() {
#ifdef QV_LOOP_CHECKS
  return true;
#else
  return false;
#endif
}

LoopThreadMark::LoopThreadMark(asio::execution_context& context)
    : runner_(asio::use_service<LoopRunnerService>(context).runner) {
  runner_->thread = std::this_thread::get_id();
  tCurrentLoop = runner_;
}

LoopThreadMark::~LoopThreadMark() {
  tCurrentLoop.reset();
  runner_->thread = std::thread::id{};
}

void LoopAffinity::check(const SourcePlace& where) const {
  if (!loopChecksEnabled()) return;
  if (!runner_) runner_ = tCurrentLoop;
  if (runner_) abortIfOffLoop(*runner_, where);
}

namespace detail {

void checkOnLoop(asio::execution_context& context, const SourcePlace& where) {
  if (!loopChecksEnabled()) return;
  // A context no AppLoop runs (a test's own io_context run on the test thread) has one
  // thread by construction.
  if (!asio::has_service<LoopRunnerService>(context)) return;
  abortIfOffLoop(*asio::use_service<LoopRunnerService>(context).runner, where);
}

}  // namespace detail
}  // namespace qv
