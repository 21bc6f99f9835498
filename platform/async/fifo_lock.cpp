/*
 * Passes turns between coroutines by keeping busy_ set from the first acquire until a release
 * finds no waiter. A release wakes the front waiter through its OneShotEvent, and the woken
 * coroutine then builds its own Turn. The keyed table wraps such a turn in one that also erases
 * the lock from the map once it is idle.
 */
#include "platform/async/fifo_lock.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>

#include "platform/async/one_shot_event.hpp"

namespace qv {

FifoLock::Turn& FifoLock::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::exchange(other.lock_, nullptr);
  }
  return *this;
}

void FifoLock::Turn::release() {
  if (auto* lock = std::exchange(lock_, nullptr)) lock->handOver();
}

FifoLock::~FifoLock() = default;

void FifoLock::handOver() {
  if (waiters_.empty()) {
    busy_ = false;
    return;
  }
  // busy_ stays true here: the woken waiter resumes only later, and an acquire that runs in
  // between must queue.
  auto next = std::move(waiters_.front());
  waiters_.pop_front();
  next->set();
}

asio::awaitable<FifoLock::Turn> FifoLock::acquire() {
  if (!busy_) {
    busy_ = true;
    co_return Turn(this);
  }
  auto waiter = std::make_shared<OneShotEvent>(co_await asio::this_coro::executor);
  waiters_.push_back(waiter);
  try {
    co_await waiter->wait();
  } catch (...) {
    // Granted in the same moment as cancelled: the turn is this waiter's, so take it.
    if (!waiter->isSet()) {
      std::erase(waiters_, waiter);
      throw;
    }
  }
  co_return Turn(this);
}

KeyedFifoLocks::Turn::Turn(KeyedFifoLocks* table, std::string key, FifoLock::Turn turn)
    : table_(table), key_(std::move(key)), turn_(std::move(turn)) {}

KeyedFifoLocks::Turn::Turn(Turn&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)),
      key_(std::move(other.key_)),
      turn_(std::move(other.turn_)) {}

KeyedFifoLocks::Turn& KeyedFifoLocks::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    release();
    table_ = std::exchange(other.table_, nullptr);
    key_ = std::move(other.key_);
    turn_ = std::move(other.turn_);
  }
  return *this;
}

void KeyedFifoLocks::Turn::release() {
  auto* table = std::exchange(table_, nullptr);
  if (!table) return;
  // The inner turn goes back first, because a lock that is still busy does not count as idle and
  // its entry would stay in the table.
  turn_.release();
  table->forgetIfIdle(key_);
}

void KeyedFifoLocks::forgetIfIdle(const std::string& key) {
  auto found = locks_.find(key);
  if (found != locks_.end() && found->second->idle()) locks_.erase(found);
}

asio::awaitable<KeyedFifoLocks::Turn> KeyedFifoLocks::acquire(std::string key) {
  auto& slot = locks_[key];
  if (!slot) slot = std::make_unique<FifoLock>();
  // The pointer outlives the wait: this caller keeps the lock busy or queued, and only idle locks
  // are erased.
  FifoLock* lock = slot.get();
  FifoLock::Turn turn;
  try {
    turn = co_await lock->acquire();
  } catch (...) {
    forgetIfIdle(key);
    throw;
  }
  co_return Turn(this, std::move(key), std::move(turn));
}

}  // namespace qv
