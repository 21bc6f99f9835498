/*
 * Holds the state of one snack bar and hides it when its time is up. Each way of showing a message
 * ends in the same step, which overwrites all fields, restarts the timer and signals once.
 */
#include "shell/snack_bars.hpp"

namespace qv::shell {

QtSnackTimer::QtSnackTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (fire_) fire_();
  });
}

void QtSnackTimer::start(int ms, std::function<void()> fire) {
  fire_ = std::move(fire);
  timer_.start(ms);
}

void QtSnackTimer::stop() {
  timer_.stop();
}

SnackBarModel::SnackBarModel(std::unique_ptr<SnackTimer> timer, QObject* parent)
    : QObject(parent), timer_(std::move(timer)) {}

void SnackBarModel::show(const QString& text, bool error) {
  present(text, error, {}, {}, {}, error ? kErrorSnackMs : kInfoSnackMs);
}

void SnackBarModel::showIconSnack(const QString& text, const QString& icon,
                                  const QColor& foreground, const QColor& background,
                                  int durationMs) {
  // A duration of 2500 is kept, while 0 or -1 becomes 4000.
  present(text, false, icon, foreground, background, durationMs > 0 ? durationMs : kInfoSnackMs);
}

void SnackBarModel::present(const QString& text, bool error, QString icon, QColor foreground,
                            QColor background, int durationMs) {
  timer_->stop();
  visible_ = true;
  text_ = text;
  error_ = error;
  icon_ = std::move(icon);
  foreground_ = foreground;
  background_ = background;
  durationMs_ = durationMs;
  ++serial_;
  // The callback remembers which bar it was started for: if bar 3 has replaced bar 2, a late call
  // for 2 finds serial 3 and leaves the new bar open.
  const int shown = serial_;
  timer_->start(durationMs_, [this, shown] {
    if (shown == serial_) close();
  });
  // Sent after all fields are set, so a view never reads a mix of old and new.
  Q_EMIT changed();
}

void SnackBarModel::close() {
  if (!visible_) return;
  timer_->stop();
  visible_ = false;
  Q_EMIT changed();
}

}  // namespace qv::shell
