#pragma once
// The platform's keep-awake lock, held by one application-wide count: every page, panel or
// run that needs the computer awake takes a hold and gives it back; the lock is switched on
// with the first hold and off with the last, so one holder finishing never drops it for the
// others.

#include <memory>
#include <mutex>

#include "platform/state/provider_container.hpp"

namespace qv {

// Switches the platform's lock. Implementations may throw; the count ignores their failures.
class KeepAwakeBackend {
 public:
  virtual ~KeepAwakeBackend() = default;
  virtual void setAwake(bool on) = 0;
};

// The default: no lock. This module has no D-Bus of its own; the desktop program overrides
// the provider with the shell's freedesktop screen-saver backend.
class NoopKeepAwakeBackend : public KeepAwakeBackend {
 public:
  void setAwake(bool) override {}
};

class KeepAwake {
 public:
  explicit KeepAwake(std::shared_ptr<KeepAwakeBackend> backend);

  void acquire();
  // A release without a matching acquire is ignored.
  void release();
  int count() const;

 private:
  void apply(bool on);

  std::shared_ptr<KeepAwakeBackend> backend_;
  mutable std::mutex mutex_;
  int count_ = 0;
};

inline const Provider<KeepAwake> keepAwakeProvider{
    "keepAwakeProvider", [](ProviderContainer&) {
      return std::make_shared<KeepAwake>(std::make_shared<NoopKeepAwakeBackend>());
    }};

}  // namespace qv
