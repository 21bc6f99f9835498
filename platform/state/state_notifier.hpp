#pragma once
// The state container: a notifier owns one immutable state value, replaces it as a whole
// and tells its watchers. Lives on the app loop; not thread-safe by design, and checked for
// that in builds with loop checks (the caller's place is what the check reports).

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/async/loop_check.hpp"

namespace qv {

// Unsubscribes when destroyed (or on reset()).
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto cancel = std::exchange(cancel_, {})) cancel();
  }

 private:
  std::function<void()> cancel_;
};

template <class T>
class StateNotifier {
 public:
  using Watcher = std::function<void(const T&)>;

  explicit StateNotifier(T initial = T{}) : state_(std::move(initial)) {}
  virtual ~StateNotifier() = default;
  StateNotifier(const StateNotifier&) = delete;
  StateNotifier& operator=(const StateNotifier&) = delete;

  const T& state(const SourcePlace& where = SourcePlace::current()) const {
    affinity_.check(where);
    return state_;
  }

  // Replaces the state and notifies the watchers; an equal value notifies nobody.
  void setState(T next, const SourcePlace& where = SourcePlace::current()) {
    affinity_.check(where);
    if constexpr (std::equality_comparable<T>) {
      if (next == state_) return;
    }
    state_ = std::move(next);
    notify();
  }

  // Calls `watcher` on every later change until the subscription ends.
  [[nodiscard]] Subscription watch(
      Watcher watcher, const SourcePlace& where = SourcePlace::current()) {
    affinity_.check(where);
    const int id = nextId_++;
    watchers_->emplace(id, std::move(watcher));
    // A subscription may outlive its notifier: it holds the table weakly.
    return Subscription([id, table = std::weak_ptr<Watchers>(watchers_)] {
      if (auto live = table.lock()) live->erase(id);
    });
  }

 protected:
  void notify() {
    // Copy first: a watcher may subscribe or unsubscribe while being called, or destroy
    // this notifier, which ends the round.
    const auto snapshot = *watchers_;
    const std::weak_ptr<Watchers> table = watchers_;
    for (const auto& [id, watcher] : snapshot) {
      const auto live = table.lock();
      if (!live) return;
      if (live->count(id)) watcher(state_);
    }
  }

 private:
  using Watchers = std::map<int, Watcher>;
  T state_;
  LoopAffinity affinity_;
  std::shared_ptr<Watchers> watchers_ = std::make_shared<Watchers>();
  int nextId_ = 0;
};

}  // namespace qv
