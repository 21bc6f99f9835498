#pragma once
// Runs a fixed list of asynchronous tasks with at most N in flight and hands their results to
// one consumer in the order the tasks finish. Failed tasks deliver nothing.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/async/one_shot_event.hpp"
#include "platform/async/spawn.hpp"

namespace qv {

namespace asio = boost::asio;

template <class T>
class BoundedTaskPool {
 public:
  using Task = std::function<asio::awaitable<T>()>;

  // Starts min(maxConcurrent, tasks) workers at once. An empty list or a limit below 1 gives
  // a pool whose stream is already closed.
  BoundedTaskPool(asio::any_io_executor executor, int maxConcurrent, std::vector<Task> tasks)
      : state_(std::make_shared<State>(executor)) {
    for (auto& task : tasks) state_->queue.push_back(std::move(task));
    state_->maxConcurrent = maxConcurrent;
    if (maxConcurrent < 1) state_->queue.clear();
    while (!state_->queue.empty() && state_->running < maxConcurrent && !state_->closed) {
      ++state_->running;
      Task first = std::move(state_->queue.front());
      state_->queue.pop_front();
      spawnDetached(executor, "run pooled tasks", worker(state_, std::move(first)));
    }
    if (state_->running == 0) close(*state_);
  }
  ~BoundedTaskPool() = default;
  BoundedTaskPool(const BoundedTaskPool&) = delete;
  BoundedTaskPool& operator=(const BoundedTaskPool&) = delete;

  // The next result in finishing order; none once the stream has closed and is drained.
  asio::awaitable<std::optional<T>> next() {
    auto state = state_;
    for (;;) {
      if (!state->ready.empty()) {
        std::optional<T> value(std::move(state->ready.front()));
        state->ready.pop_front();
        co_return value;
      }
      if (state->closed) co_return std::nullopt;
      auto signal = std::make_shared<OneShotEvent>(state->executor);
      state->signal = signal;
      co_await signal->wait();
    }
  }

  // No task starts any more; results of tasks in flight are dropped. The stream closes now
  // when no worker runs, else when the first of them ends.
  void cancel() {
    state_->cancelled = true;
    state_->queue.clear();
    if (state_->running == 0) close(*state_);
  }

  bool closed() const { return state_->closed; }
  int running() const { return state_->running; }

 private:
  struct State {
    explicit State(asio::any_io_executor executor) : executor(std::move(executor)) {}
    asio::any_io_executor executor;
    std::shared_ptr<OneShotEvent> signal;  // the consumer's wait for the next change
    std::deque<Task> queue;
    std::deque<T> ready;
    int maxConcurrent = 0;
    int running = 0;
    bool cancelled = false;
    bool closed = false;
  };

  static void close(State& state) {
    if (state.closed) return;
    state.closed = true;
    if (state.signal) state.signal->set();
  }

  static asio::awaitable<void> worker(std::shared_ptr<State> state, Task task) {
    for (;;) {
      std::optional<T> result;
      try {
        auto pending = task();
        result.emplace(co_await std::move(pending));
      } catch (...) {
        // A failed task delivers nothing; the worker goes on.
      }
      if (state->cancelled || state->closed) break;
      if (result) {
        state->ready.push_back(std::move(*result));
        if (state->signal) state->signal->set();
      }
      if (state->queue.empty()) break;
      task = std::move(state->queue.front());
      state->queue.pop_front();
    }
    --state->running;
    if (state->cancelled || state->running == 0) close(*state);
  }

  std::shared_ptr<State> state_;
};

}  // namespace qv
