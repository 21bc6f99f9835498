#pragma once
// Starts a coroutine that nobody awaits. `asio::detached` would drop whatever escapes it;
// `spawnDetached` logs it with the coroutine's purpose instead, so a failure in background
// work (a serve loop, a probe, a clean-up) shows in the log. Every fire-and-forget spawn of
// the core goes through it.

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <string>
#include <utility>

namespace qv {

namespace asio = boost::asio;

namespace detail {
// Logs an exception that ended a detached coroutine; a cancellation at a lower level.
void logEscapedException(const std::string& purpose, std::exception_ptr error);
}  // namespace detail

// The completion of a detached coroutine: ignores the result, logs an escaping exception.
class LogEscaped {
 public:
  explicit LogEscaped(std::string purpose) : purpose_(std::move(purpose)) {}

  template <class... Result>
  void operator()(std::exception_ptr error, Result&&...) const {
    if (error) detail::logEscapedException(purpose_, error);
  }

 private:
  std::string purpose_;
};

// `purpose` says what the coroutine does ("serve a connection"), for the log line.
template <class Where, class Task>
void spawnDetached(Where&& where, std::string purpose, Task&& task) {
  asio::co_spawn(std::forward<Where>(where), std::forward<Task>(task),
                 LogEscaped(std::move(purpose)));
}

}  // namespace qv
