#include "platform/async/app_loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <stdexcept>

namespace qv {
namespace {

TEST(AppLoop, OnPoolRunsOffTheLoopAndResumesOnIt) {
  AppLoop loop(2);
  loop.start();
  auto future = asio::co_spawn(
      loop.executor(),
      [&]() -> asio::awaitable<std::pair<bool, bool>> {
        const bool ranOnPool =
            co_await onPool(loop.pool(), [&] { return !loop.onLoopThread(); });
        co_return std::pair{ranOnPool, loop.onLoopThread()};
      },
      asio::use_future);
  const auto [ranOnPool, resumedOnLoop] = future.get();
  EXPECT_TRUE(ranOnPool);
  EXPECT_TRUE(resumedOnLoop);
}

TEST(AppLoop, OnPoolCarriesExceptionsBack) {
  AppLoop loop(1);
  loop.start();
  auto future = asio::co_spawn(
      loop.executor(),
      [&]() -> asio::awaitable<void> {
        co_await onPool(loop.pool(), []() -> void { throw std::runtime_error("disk gone"); });
      },
      asio::use_future);
  EXPECT_THROW(future.get(), std::runtime_error);
}

}  // namespace
}  // namespace qv
