/*
 * Keeps each waiting timer in a map by its id; firing and stopping both take it out, so a later
 * `stop` finds nothing.
 */
#include "screens/browser/browser_clock.hpp"

#include <QTimer>

namespace qv::screens {

BrowserClock::Id QtBrowserClock::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  const Id id = ++next_;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this, id, fn = std::move(fn)] {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // Deleted later, as its signal is still running, and forgotten before `fn` starts.
    it->second->deleteLater();
    timers_.erase(it);
    fn();
  });
  timers_.emplace(id, timer);
  timer->start(delay);
  return id;
}

void QtBrowserClock::stop(Id id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->deleteLater();
  timers_.erase(it);
}

}  // namespace qv::screens
