/*
 * Counts holds under one mutex and calls the backend, still under that mutex, only when the count
 * leaves zero or returns to it.
 */
#include "platform/keep_awake/keep_awake.hpp"

#include <exception>

#include "platform/logger/logger.hpp"

namespace qv {

KeepAwake::KeepAwake(std::shared_ptr<KeepAwakeBackend> backend) : backend_(std::move(backend)) {}

void KeepAwake::acquire() {
  std::lock_guard lock(mutex_);
  if (++count_ == 1) apply(true);
}

void KeepAwake::release() {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return;
  if (--count_ == 0) apply(false);
}

int KeepAwake::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void KeepAwake::apply(bool on) {
  if (!backend_) return;
  try {
    backend_->setAwake(on);
  } catch (...) {
    // The count has already changed by now and stays as it is; the backend is next called when the
    // count crosses zero again.
    log::Logger("KeepAwake")
        .fine("Keep-awake switch failed: " + log::exceptionText(std::current_exception()));
  }
}

}  // namespace qv
