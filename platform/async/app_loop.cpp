#include "platform/async/app_loop.hpp"

#include <algorithm>
#include <atomic>

#include "platform/async/loop_check.hpp"

namespace qv {
namespace {
std::atomic<asio::thread_pool*> gDefaultPool{nullptr};
// How long an ending loop waits at a time for a blocking job's completion.
constexpr std::chrono::milliseconds kSettleWait{10};
}  // namespace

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

void AppLoop::finish(std::chrono::steady_clock::time_point deadline) {
  stop();
  join();
  auto& jobs = asio::use_service<detail::PendingPoolJobs>(io_);
  {
    // This thread runs the loop now, as the loop's own thread did.
    const LoopThreadMark mark(io_);
    loopThread_ = std::this_thread::get_id();
    io_.restart();
    while (std::chrono::steady_clock::now() < deadline) {
      if (io_.stopped()) io_.restart();
      if (io_.poll() > 0) continue;
      if (jobs.idle()) break;
      io_.run_one_until(std::min(deadline, std::chrono::steady_clock::now() + kSettleWait));
    }
    io_.stop();
    loopThread_ = std::thread::id{};
  }
  jobs.waitIdle();
  io_.abandonHandlers();
}

asio::thread_pool& blockingPool() {
  if (auto* pool = gDefaultPool.load()) return *pool;
  // No app loop yet (a test or tool that only awaits blocking work): one shared pool.
  static asio::thread_pool fallback(kBlockingPoolThreads);
  return fallback;
}

}  // namespace qv
