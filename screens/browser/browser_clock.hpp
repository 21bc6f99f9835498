#pragma once
// The browser's timers (search debounce, reveal steps, after-frame work) behind one small
// interface, so that tests step time by hand instead of sleeping.

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace qv::screens {

class BrowserClock {
 public:
  using Id = int;
  virtual ~BrowserClock() = default;
  // Runs `fn` once after `delay` on the GUI thread; 0 means as soon as the loop turns.
  virtual Id start(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Nothing when the timer already ran or was stopped.
  virtual void stop(Id id) = 0;
};

// Qt single-shot timers owned by the clock: stopping the clock's owner stops them all.
class QtBrowserClock : public QObject, public BrowserClock {
 public:
  explicit QtBrowserClock(QObject* parent = nullptr) : QObject(parent) {}
  Id start(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void stop(Id id) override;

 private:
  Id next_ = 0;
  std::map<Id, QTimer*> timers_;
};

}  // namespace qv::screens
