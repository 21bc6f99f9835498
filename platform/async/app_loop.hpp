#pragma once
// The app loop: one io_context thread that owns all core state, and a small pool for
// blocking file-system work. `onPool` runs a blocking call on the pool and resumes the
// awaiting coroutine on its own executor with the result (or the exception).

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

namespace qv {

namespace asio = boost::asio;

constexpr std::size_t kBlockingPoolThreads = 3;

namespace detail {

// The blocking jobs whose completion goes to one loop and has not been handed to it yet,
// kept with the loop's context: its end waits for them, since a running job may use what
// the loop's owners hold.
class PendingPoolJobs : public asio::execution_context::service {
 public:
  using key_type = PendingPoolJobs;
  static inline asio::execution_context::id id;
  explicit PendingPoolJobs(asio::execution_context& context) : service(context) {}

  void begin() { count_.fetch_add(1, std::memory_order_relaxed); }
  void end() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) count_.notify_all();
  }
  bool idle() const { return count_.load(std::memory_order_acquire) == 0; }
  void waitIdle() const {
    for (auto n = count_.load(std::memory_order_acquire); n != 0;
         n = count_.load(std::memory_order_acquire)) {
      count_.wait(n, std::memory_order_acquire);
    }
  }

 private:
  void shutdown() override {}
  std::atomic<int> count_{0};
};

template <class Executor>
PendingPoolJobs& pendingPoolJobsOf(const Executor& executor) {
  return asio::use_service<PendingPoolJobs>(asio::query(executor, asio::execution::context));
}

// The loop's context; its handlers can be destroyed before the context itself.
class LoopContext final : public asio::io_context {
 public:
  void abandonHandlers() { shutdown(); }
};

}  // namespace detail

class AppLoop {
 public:
  explicit AppLoop(std::size_t poolThreads = kBlockingPoolThreads);
  ~AppLoop();
  AppLoop(const AppLoop&) = delete;
  AppLoop& operator=(const AppLoop&) = delete;

  asio::io_context& context() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& pool() { return pool_; }

  // Runs the loop on a thread of its own until stop(); `join` waits for it.
  void start();
  void stop();
  void join();
  bool onLoopThread() const { return std::this_thread::get_id() == loopThread_.load(); }

  // Ends the loop's work before its owners end what the work uses: the loop runs what is
  // ready and takes the completions of its blocking jobs until nothing more is ready (at
  // most until `deadline`), and stops; jobs still running are waited for; the handlers left
  // (coroutines that did not end) are destroyed without running. Called from another thread
  // than the loop's. Afterwards no handler of the loop runs or is destroyed any more, and
  // its owners may end its objects on the calling thread.
  void finish(std::chrono::steady_clock::time_point deadline);

 private:
  detail::LoopContext io_;
  asio::thread_pool pool_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::atomic<std::thread::id> loopThread_{};
};

// The pool used by `onPool` when none is given; set by the AppLoop that was created
// first (tests may create their own).
asio::thread_pool& blockingPool();

template <class R>
asio::awaitable<R> unwrapPoolResult(asio::awaitable<std::optional<R>> pending) {
  auto value = co_await std::move(pending);
  co_return std::move(*value);
}

// A void job runs as one that returns this placeholder.
inline asio::awaitable<void> discardPoolResult(asio::awaitable<std::monostate> pending) {
  co_await std::move(pending);
}

// Posts `fn` to `executor` from a thread that does not run it. The executor's context may
// be destroyed as soon as `fn` has run (a test's local loop, a core that stops), and `post`
// still reads it after it queued `fn`: so `fn` first waits until this thread has left `post`.
// `queued` runs once `fn` is queued and before `fn` can run, while the context surely lives.
template <class Executor, class F, class Queued>
void postAcross(const Executor& executor, F fn, Queued queued) {
  auto left = std::make_shared<std::atomic<bool>>(false);
  asio::post(executor, [left, fn = std::move(fn)]() mutable {
    while (!left->load(std::memory_order_acquire)) std::this_thread::yield();
    std::move(fn)();
  });
  queued();
  left->store(true, std::memory_order_release);
}

template <class Executor, class F>
void postAcross(const Executor& executor, F fn) {
  postAcross(executor, std::move(fn), [] {});
}

namespace detail {

// Resumes the awaiting coroutine on its own executor. The work guard travels with the
// completion, so it is released there, after the handler ran: released on the pool
// thread instead, it could touch an io_context its owner has already destroyed.
template <class Work, class Handler, class... Args>
void completeOnHome(Work work, Handler handler, Args... args) {
  const auto home = work.get_executor();
  postAcross(home,
             [work = std::move(work), handler = std::move(handler),
              ... args = std::move(args)]() mutable { std::move(handler)(std::move(args)...); });
}

// The same for a blocking job, which counts as pending until its completion is queued.
template <class Work, class Handler, class... Args>
void completeJobOnHome(Work work, PendingPoolJobs& pending, Handler handler, Args... args) {
  const auto home = work.get_executor();
  postAcross(
      home,
      [work = std::move(work), handler = std::move(handler), ... args = std::move(args)]() mutable {
        std::move(handler)(std::move(args)...);
      },
      [&pending] { pending.end(); });
}

}  // namespace detail

// A plain function, not a coroutine, on purpose: g++ 12 destroys a capturing lambda
// temporary twice when it sits inside a co_await expression, which is what a coroutine
// wrapper around async_initiate would be. For the same reason callers name their lambdas
// before awaiting: `auto job = [...] {...}; co_await onPool(std::move(job));`.
// The job itself is destroyed on the pool before the caller resumes, so whatever it
// holds is let go before the caller goes on.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> onPool(asio::thread_pool& pool, F fn) {
  if constexpr (std::is_void_v<R>) {
    auto job = [fn = std::move(fn)]() mutable {
      fn();
      return std::monostate{};
    };
    return discardPoolResult(onPool(pool, std::move(job)));
  } else {
    auto initiation = [&pool](auto handler, F job) {
      auto work = asio::make_work_guard(asio::get_associated_executor(handler));
      auto& pending = detail::pendingPoolJobsOf(work.get_executor());
      pending.begin();
      asio::post(pool, [job = std::optional<F>(std::move(job)), handler = std::move(handler),
                        work = std::move(work), &pending]() mutable {
        std::exception_ptr error;
        std::optional<R> value;
        try {
          value.emplace((*job)());
        } catch (...) {
          error = std::current_exception();
        }
        job.reset();
        detail::completeJobOnHome(std::move(work), pending, std::move(handler), std::move(error),
                                  std::move(value));
      });
    };
    return unwrapPoolResult<R>(asio::async_initiate<decltype(asio::use_awaitable),
                                                    void(std::exception_ptr, std::optional<R>)>(
        std::move(initiation), asio::use_awaitable, std::move(fn)));
  }
}

template <class F>
auto onPool(F fn) {
  return onPool(blockingPool(), std::move(fn));
}

}  // namespace qv
