#pragma once
// Runs a blocking call on a thread pool and resumes the awaiting coroutine on its own
// executor with the result or the exception.
//
// Written as a plain function (not a coroutine) on purpose: g++ 12 destroys a capturing
// lambda temporary twice when it sits inside a co_await expression, and a coroutine
// wrapper around async_initiate is exactly that. Callers must likewise name their
// lambdas before awaiting: `auto job = [...] {...}; co_await callOnPool(std::move(job));`.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <type_traits>

#include "platform/async/app_loop.hpp"

namespace qv {

template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<R> callOnPool(boost::asio::thread_pool& pool, F fn) {
  namespace asio = boost::asio;
  if constexpr (std::is_void_v<R>) {
    auto initiation = [&pool](auto handler, F job) {
      auto work = asio::make_work_guard(asio::get_associated_executor(handler));
      asio::post(pool, [job = std::move(job), handler = std::move(handler),
                        work = std::move(work)]() mutable {
        std::exception_ptr error;
        try {
          job();
        } catch (...) {
          error = std::current_exception();
        }
        auto home = work.get_executor();
        asio::post(home,
                   [handler = std::move(handler), error]() mutable { std::move(handler)(error); });
      });
    };
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        std::move(initiation), asio::use_awaitable, std::move(fn));
  } else {
    static_assert(std::is_default_constructible_v<R>, "the result must be default-constructible");
    auto initiation = [&pool](auto handler, F job) {
      auto work = asio::make_work_guard(asio::get_associated_executor(handler));
      asio::post(pool, [job = std::move(job), handler = std::move(handler),
                        work = std::move(work)]() mutable {
        std::exception_ptr error;
        R value{};
        try {
          value = job();
        } catch (...) {
          error = std::current_exception();
        }
        auto home = work.get_executor();
        asio::post(home, [handler = std::move(handler), error, value = std::move(value)]() mutable {
          std::move(handler)(error, std::move(value));
        });
      });
    };
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, R)>(
        std::move(initiation), asio::use_awaitable, std::move(fn));
  }
}

template <class F>
auto callOnPool(F fn) {
  return callOnPool(blockingPool(), std::move(fn));
}

}  // namespace qv
