#pragma once
// The app loop: one io_context thread that owns all core state, and a small pool for
// blocking file-system work. `onPool` runs a blocking call on the pool and resumes the
// awaiting coroutine on its own executor with the result (or the exception).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

namespace qv {

namespace asio = boost::asio;

constexpr std::size_t kBlockingPoolThreads = 3;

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

 private:
  asio::io_context io_;
  asio::thread_pool pool_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::atomic<std::thread::id> loopThread_{};
};

// The pool used by `onPool` when none is given; set by the AppLoop that was created
// first (tests may create their own).
asio::thread_pool& blockingPool();

template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> onPool(asio::thread_pool& pool, F fn) {
  if constexpr (std::is_void_v<R>) {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        [&pool, fn = std::move(fn)](auto handler) mutable {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          asio::post(pool, [fn = std::move(fn), handler = std::move(handler),
                            work = std::move(work)]() mutable {
            std::exception_ptr error;
            try {
              fn();
            } catch (...) {
              error = std::current_exception();
            }
            auto home = work.get_executor();
            asio::post(home, [handler = std::move(handler), error]() mutable { handler(error); });
          });
        },
        asio::use_awaitable);
  } else {
    auto result = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                void(std::exception_ptr, std::optional<R>)>(
        [&pool, fn = std::move(fn)](auto handler) mutable {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          asio::post(pool, [fn = std::move(fn), handler = std::move(handler),
                            work = std::move(work)]() mutable {
            std::exception_ptr error;
            std::optional<R> value;
            try {
              value.emplace(fn());
            } catch (...) {
              error = std::current_exception();
            }
            auto home = work.get_executor();
            asio::post(home, [handler = std::move(handler), error,
                              value = std::move(value)]() mutable {
              handler(error, std::move(value));
            });
          });
        },
        asio::use_awaitable);
    co_return std::move(*result);
  }
}

template <class F>
auto onPool(F fn) {
  return onPool(blockingPool(), std::move(fn));
}

}  // namespace qv
