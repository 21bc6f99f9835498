/*
 * Checks a coroutine pool that runs a fixed list of tasks with a concurrency limit and hands
 * results over through next(). Gates builds tasks that count themselves in and then block on a
 * one-shot event, so a test decides which task finishes and when. The usual order is to build the
 * pool, settle the io_context so the first tasks reach their gates, open gates, then drain. Gates
 * must outlive the io_context's work, because each task holds a raw pointer to it.
 */
#include "discovery/bounded_task_pool.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "discovery/tests/support/discovery_fakes.hpp"
#include "platform/async/one_shot_event.hpp"

namespace qv {
namespace {

using test::runToEnd;

// Tasks that each wait on their own gate until the test opens it.
struct Gates {
  explicit Gates(asio::io_context& io, int count) {
    for (int i = 0; i < count; ++i) {
      gates.push_back(std::make_unique<OneShotEvent>(io.get_executor()));
    }
  }
  std::vector<BoundedTaskPool<int>::Task> tasks(bool failOdd = false) {
    std::vector<BoundedTaskPool<int>::Task> out;
    for (int i = 0; i < static_cast<int>(gates.size()); ++i) {
      out.push_back([this, i, failOdd] { return wait(this, i, failOdd); });
    }
    return out;
  }
  // A static coroutine with its own parameters rather than a coroutine lambda: the frame keeps
  // copies of self, i and failOdd, so it does not depend on the closure in tasks() staying alive.
  static asio::awaitable<int> wait(Gates* self, int i, bool failOdd) {
    ++self->started;
    ++self->inFlight;
    self->maxInFlight = std::max(self->maxInFlight, self->inFlight);
    co_await self->gates[i]->wait();
    // Counted down before the throw, so a failing task does not leave inFlight too high.
    --self->inFlight;
    if (failOdd && i % 2 == 1) throw std::runtime_error("task failed");
    co_return i;
  }
  void open(int i) { gates[i]->set(); }
  std::vector<std::unique_ptr<OneShotEvent>> gates;
  int started = 0;
  int inFlight = 0;
  int maxInFlight = 0;
};

asio::awaitable<std::vector<int>> drain(BoundedTaskPool<int>& pool) {
  std::vector<int> out;
  for (;;) {
    auto item = co_await pool.next();
    if (!item) break;
    out.push_back(*item);
  }
  co_return out;
}

TEST(BoundedTaskPool, NeverRunsMoreThanItsLimitAndDeliversEveryResult) {
  struct Case {
    int tasks;
    int limit;
  };
  for (const Case c : {Case{3, 8}, Case{20, 4}, Case{1, 1}, Case{85, 85}}) {
    SCOPED_TRACE(std::to_string(c.tasks) + " tasks, limit " + std::to_string(c.limit));
    asio::io_context io;
    Gates gates(io, c.tasks);
    BoundedTaskPool<int> pool(io.get_executor(), c.limit, gates.tasks());
    test::settle(io);
    // No gate is open yet, so the pool is stuck at its first batch: 3 tasks with limit 8 start 3,
    // 20 tasks with limit 4 start 4.
    EXPECT_EQ(gates.started, std::min(c.tasks, c.limit));
    for (int i = 0; i < c.tasks; ++i) asio::post(io, [&gates, i] { gates.open(i); });
    auto results = runToEnd(io, drain(pool));
    EXPECT_LE(gates.maxInFlight, c.limit);
    EXPECT_EQ(static_cast<int>(results.size()), c.tasks);
    EXPECT_TRUE(pool.closed());
  }
}

TEST(BoundedTaskPool, ResultsArriveInFinishingOrderAndFailuresDeliverNothing) {
  asio::io_context io;
  Gates gates(io, 4);
  BoundedTaskPool<int> pool(io.get_executor(), 4, gates.tasks(/*failOdd=*/true));
  test::settle(io);
  for (int i : {2, 3, 0, 1}) gates.open(i);
  const auto results = runToEnd(io, drain(pool));
  // Gates open in the order 2, 3, 0, 1; tasks 3 and 1 throw, which leaves 2 and then 0.
  EXPECT_EQ(results, (std::vector<int>{2, 0}));
  EXPECT_TRUE(pool.closed());
}

TEST(BoundedTaskPool, CancelStartsNothingMoreDropsResultsAndClosesWhenAWorkerEnds) {
  asio::io_context io;
  Gates gates(io, 6);
  BoundedTaskPool<int> pool(io.get_executor(), 2, gates.tasks());
  test::settle(io);
  ASSERT_EQ(gates.started, 2);
  pool.cancel();
  EXPECT_FALSE(pool.closed());  // two tasks still in flight
  gates.open(0);
  test::settle(io);
  EXPECT_TRUE(pool.closed());
  // Task 1 finishes after the pool has closed, and its result must still not appear.
  gates.open(1);
  const auto results = runToEnd(io, drain(pool));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(gates.started, 2);
  pool.cancel();  // after the end: nothing changes
  EXPECT_TRUE(pool.closed());
}

TEST(BoundedTaskPool, TasksRunToTheEndWhenTheConsumerStopsReading) {
  asio::io_context io;
  Gates gates(io, 5);
  BoundedTaskPool<int> pool(io.get_executor(), 2, gates.tasks());
  for (int i = 0; i < 5; ++i) asio::post(io, [&gates, i] { gates.open(i); });
  const auto first = runToEnd(io, pool.next());
  ASSERT_TRUE(first.has_value());
  test::settle(io);
  // One result was read, yet all five tasks ran with a limit of 2, so unread results do not hold
  // the workers back.
  EXPECT_EQ(gates.started, 5);
  EXPECT_TRUE(pool.closed());
}

TEST(BoundedTaskPool, AnEmptyListClosesAtOnce) {
  asio::io_context io;
  BoundedTaskPool<int> pool(io.get_executor(), 4, {});
  EXPECT_TRUE(pool.closed());
  EXPECT_FALSE(runToEnd(io, pool.next()).has_value());
}

}  // namespace
}  // namespace qv
