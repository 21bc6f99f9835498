#include "platform/async/app_loop.hpp"

#include <atomic>

#include "platform/async/loop_check.hpp"

namespace qv {
namespace {
std::atomic<asio::thread_pool*> gDefaultPool{nullptr};
}

AppLoop::AppLoop(std::size_t poolThreads) : pool_(poolThreads) {
  asio::thread_pool* expected = nullptr;
  gDefaultPool.compare_exchange_strong(expected, &pool_);
}

AppLoop::~AppLoop() {
  stop();
  join();
  pool_.join();
  asio::thread_pool* expected = &pool_;
  gDefaultPool.compare_exchange_strong(expected, nullptr);
}

void AppLoop::start() {
  work_.emplace(io_.get_executor());
  thread_ = std::thread([this] {
    loopThread_ = std::this_thread::get_id();
    const LoopThreadMark mark(io_);
    io_.run();
  });
}

void AppLoop::stop() {
  work_.reset();
  io_.stop();
}

void AppLoop::join() {
  if (thread_.joinable()) thread_.join();
}

asio::thread_pool& blockingPool() {
  if (auto* pool = gDefaultPool.load()) return *pool;
  // No app loop yet (a test or tool that only awaits blocking work): one shared pool.
  static asio::thread_pool fallback(kBlockingPoolThreads);
  return fallback;
}

}  // namespace qv
