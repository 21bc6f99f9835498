#pragma once
// Loop-owned state is touched only by the thread that runs its loop. Loop-owned classes check
// that at their entry points, in builds made with QV_LOOP_CHECKS (debug and test builds): a
// call from another thread while the loop runs aborts with the caller's place. Before the
// loop starts and after it ended any thread may call (set-up, tear-down, a test reading
// results), because no other thread can race it then.
//
// Two forms: `assertOnLoop(executor)` for a class that holds its loop's executor, and a
// `LoopAffinity` member for one that does not (it binds to the loop that first touches it).

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <memory>

namespace qv {

namespace asio = boost::asio;

// The caller's place in the source, as a default argument records it. (SourcePlace
// is not usable with clang 14 and this standard library, which the fuzz build uses.)
class SourcePlace {
 public:
  static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE(),
                                       const char* function = __builtin_FUNCTION()) {
    return SourcePlace(file, line, function);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  constexpr const char* function_name() const { return function_; }

 private:
  constexpr SourcePlace(const char* file, unsigned line, const char* function)
      : file_(file), line_(line), function_(function) {}
  const char* file_;
  unsigned line_;
  const char* function_;
};

// True when this build checks (QV_LOOP_CHECKS); without it the checks do nothing.
bool loopChecksEnabled();

namespace detail {
struct LoopRunner;
void checkOnLoop(asio::execution_context& context, const SourcePlace& where);
}  // namespace detail

// Marks `context` as run by the calling thread until the mark ends (see AppLoop::start).
class LoopThreadMark {
 public:
  explicit LoopThreadMark(asio::execution_context& context);
  ~LoopThreadMark();
  LoopThreadMark(const LoopThreadMark&) = delete;
  LoopThreadMark& operator=(const LoopThreadMark&) = delete;

 private:
  std::shared_ptr<detail::LoopRunner> runner_;
};

template <class Executor>
void assertOnLoop(const Executor& executor,
                  const SourcePlace& where = SourcePlace::current()) {
  detail::checkOnLoop(asio::query(executor, asio::execution::context), where);
}

// Remembers the loop whose thread first touched the owner; later touches must come from
// that loop's thread while it runs.
class LoopAffinity {
 public:
  void check(const SourcePlace& where = SourcePlace::current()) const;

 private:
  mutable std::shared_ptr<detail::LoopRunner> runner_;
};

}  // namespace qv
