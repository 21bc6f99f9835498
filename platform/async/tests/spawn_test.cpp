/*
 * Checks what spawnDetached logs when a coroutine returns, throws or is cancelled, and which kinds
 * of task and executor arguments it takes. Each test captures the log, runs the context until it
 * is out of work and then reads the records of the "Async" logger.
 */
#include "platform/async/spawn.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>
#include <stdexcept>

#include "platform/logger/testing/log_capture.hpp"

namespace qv {
namespace {

// The exception leaves when the context runs the coroutine, not at the call; a null pointer means
// a normal end.
asio::awaitable<void> failWith(std::exception_ptr error) {
  if (error) std::rethrow_exception(error);
  co_return;
}

asio::awaitable<int> answer() {
  co_return 42;
}

TEST(SpawnDetached, AnEscapingExceptionReachesTheLogWithThePurpose) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    // Expected levels, one for each record; an empty list means that nothing may be logged.
    std::vector<log::Level> levels;
    std::string message;
    std::string errorText;
  };
  const Case cases[] = {
      {"ends normally", nullptr, {}, "", ""},
      {"throws",
       std::make_exception_ptr(std::runtime_error("disk gone")),
       {log::Level::severe},
       "Task \"index the share\" failed",
       "disk gone"},
      {"cancelled",
       std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)),
       {log::Level::fine},
       "Task \"index the share\" ended by cancellation",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures all levels because the cancellation record is only fine.
    log::LogCapture capture(log::Level::all);
    asio::io_context io;
    spawnDetached(io, "index the share", failWith(c.error));
    io.run();
    const auto records = capture.of("Async");
    ASSERT_EQ(records.size(), c.levels.size());
    // The normal end has no record, so the indexing below must not be reached.
    if (records.empty()) continue;
    EXPECT_EQ(records[0].level, c.levels[0]);
    EXPECT_EQ(records[0].message, c.message);
    EXPECT_EQ(records[0].error, c.errorText);
  }
}

TEST(SpawnDetached, TakesValuedCoroutinesAndFunctionObjects) {
  log::LogCapture capture;
  asio::io_context io;
  bool ran = false;
  spawnDetached(io.get_executor(), "answer", answer());
  spawnDetached(io, "lambda", [&]() -> asio::awaitable<void> {
    ran = true;
    throw std::logic_error("broken rule");
    // Never reached, but a lambda body needs a co_ keyword to be a coroutine.
    co_return;
  });
  io.run();
  EXPECT_TRUE(ran);
  const auto records = capture.of("Async");
  // The one record belongs to the lambda; the coroutine that returned 42 logs nothing.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "Task \"lambda\" failed");
  EXPECT_EQ(records[0].error, "broken rule");
}

}  // namespace
}  // namespace qv
