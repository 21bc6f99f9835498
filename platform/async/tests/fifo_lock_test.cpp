/*
 * Runs coroutines on an io_context driven by the test thread to check the FIFO lock, its keyed
 * variant and the one-shot event. The lock tests share one coroutine that logs a mark when its
 * turn starts and another when it ends, so the order of the marks shows who held the lock and
 * when. Spawned coroutines do nothing until the context is run or polled, which lets a test place
 * a cancellation or a size check between chosen steps.
 */
#include "platform/async/fifo_lock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/async/one_shot_event.hpp"

namespace qv {
namespace {

// Drops the exception a coroutine ends with; the tests judge by the log and the counters instead.
const auto ignoreEnd = [](std::exception_ptr) {};

// Resumes through the executor's queue, so handlers that are already waiting there run first.
asio::awaitable<void> yieldOnce() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// Holds the lock over a few loop turns, writing when it starts and ends.
template <class Lock, class... Key>
asio::awaitable<void> hold(Lock& lock, std::vector<std::string>& log, std::string name,
                           Key... key) {
  // The turn lasts as long as this local, so the end mark below is still written under the lock.
  auto turn = co_await lock.acquire(key...);
  log.push_back(name + "+");
  // Without these yields a coroutine would write both marks in one step, and the order would look
  // right even with no lock.
  for (int i = 0; i < 3; ++i) co_await yieldOnce();
  log.push_back(name + "-");
}

TEST(FifoLock, TurnsRunOneAtATimeInTheOrderTheyAsked) {
  asio::io_context io;
  FifoLock lock;
  std::vector<std::string> log;
  for (const char* name : {"a", "b", "c"}) {
    asio::co_spawn(io, hold(lock, log, name), ignoreEnd);
  }
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+", "c-"}));
  EXPECT_TRUE(lock.idle());
}

TEST(FifoLock, ACancelledWaiterLeavesTheQueueAndTheNextStillWaitsForTheHolder) {
  asio::io_context io;
  FifoLock lock;
  std::vector<std::string> log;
  asio::cancellation_signal cancel;
  std::exception_ptr cancelledError;
  asio::co_spawn(io, hold(lock, log, "a"), ignoreEnd);
  asio::co_spawn(io, hold(lock, log, "b"),
                 asio::bind_cancellation_slot(
                     cancel.slot(), [&](std::exception_ptr error) { cancelledError = error; }));
  asio::co_spawn(io, hold(lock, log, "c"), ignoreEnd);
  // Two single steps start a, which takes the lock, and b, which queues behind it. The
  // cancellation below therefore meets b while it waits.
  io.poll_one();
  io.poll_one();
  // Coroutines started by co_spawn react only to terminal cancellation unless they change their
  // cancellation state.
  cancel.emit(asio::cancellation_type::terminal);
  io.run();
  // b leaves no mark because its acquire throws before the first push_back, and c+ comes only
  // after a-.
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "c+", "c-"}));
  ASSERT_TRUE(cancelledError);
  try {
    std::rethrow_exception(cancelledError);
  } catch (const boost::system::system_error& error) {
    EXPECT_EQ(error.code(), asio::error::operation_aborted);
  }
  EXPECT_TRUE(lock.idle());
}

TEST(KeyedFifoLocks, OneKeyIsSerialisedOtherKeysOverlapAndTheTableEmpties) {
  asio::io_context io;
  KeyedFifoLocks locks;
  std::vector<std::string> log;
  asio::co_spawn(io, hold(locks, log, "a1", std::string("r/a")), ignoreEnd);
  asio::co_spawn(io, hold(locks, log, "b1", std::string("r/a/b")), ignoreEnd);
  asio::co_spawn(io, hold(locks, log, "a2", std::string("r/a")), ignoreEnd);
  // One step for each coroutine: a1 and b1 get their turns and a2 waits for a1. The table then
  // counts two keys, not three coroutines.
  io.run_one();
  io.run_one();
  io.run_one();
  EXPECT_EQ(locks.size(), 2u);
  io.run();
  // Position of an entry in the log; a missing entry gives log.size().
  const auto at = [&](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  EXPECT_LT(at("a1-"), at("a2+"));
  // b1 started before a1 ended, so a key that merely extends another one does not wait for it.
  EXPECT_LT(at("b1+"), at("a1-"));
  EXPECT_EQ(locks.size(), 0u);
}

TEST(KeyedFifoLocks, AFailedTurnPassesToTheNext) {
  asio::io_context io;
  KeyedFifoLocks locks;
  std::vector<std::string> log;
  // The coroutine reaches its captures through this closure, so the lambda must be a named local
  // that outlives io.run().
  auto failing = [&]() -> asio::awaitable<void> {
    auto turn = co_await locks.acquire("r/");
    co_await yieldOnce();
    // Unwinding destroys turn, which is what hands the key to the next waiter.
    throw std::runtime_error("write failed");
  };
  asio::co_spawn(io, failing(), ignoreEnd);
  asio::co_spawn(io, hold(locks, log, "next", std::string("r/")), ignoreEnd);
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"next+", "next-"}));
  EXPECT_EQ(locks.size(), 0u);
}

TEST(OneShotEvent, SetWakesEveryWaiterAndLaterWaitsReturnAtOnce) {
  asio::io_context io;
  OneShotEvent event(io.get_executor());
  int woken = 0;
  auto waiter = [&]() -> asio::awaitable<void> {
    co_await event.wait();
    ++woken;
  };
  asio::co_spawn(io, waiter(), ignoreEnd);
  asio::co_spawn(io, waiter(), ignoreEnd);
  io.poll();
  EXPECT_EQ(woken, 0);
  event.set();
  // A repeated set must change nothing: woken ends at 2 below.
  event.set();
  io.poll();
  EXPECT_EQ(woken, 2);
  // With both waiters finished the context has run out of work and is stopped; without restart the
  // next poll would run nothing.
  io.restart();
  asio::co_spawn(io, waiter(), ignoreEnd);
  io.poll();
  EXPECT_EQ(woken, 3);
}

TEST(OneShotEvent, ACancelledWaitEndsWithOperationAborted) {
  asio::io_context io;
  OneShotEvent event(io.get_executor());
  asio::cancellation_signal cancel;
  std::exception_ptr error;
  bool ended = false;
  asio::co_spawn(io, event.wait(),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) {
                   ended = true;
                   error = e;
                 }));
  // Lets the wait begin, so that the signal reaches a pending operation.
  io.poll();
  cancel.emit(asio::cancellation_type::terminal);
  io.poll();
  // Tells a handler that never ran apart from one that ran with a null error.
  ASSERT_TRUE(ended);
  ASSERT_TRUE(error);
  EXPECT_FALSE(event.isSet());
}

}  // namespace
}  // namespace qv
