/*
 * Delivers queued work to the GUI thread, dispatches QML calls by name and drops mirror
 * subscriptions.
 */
#include "shell/qt_bridge.hpp"

namespace qv::shell {

void StateMirror::setValue(QVariant value) {
  if (value == value_) return;
  value_ = std::move(value);
  Q_EMIT valueChanged();
}

QtBridge::QtBridge(asio::any_io_executor appLoop, QObject* parent)
    : QObject(parent), appLoop_(std::move(appLoop)) {}

QtBridge::~QtBridge() = default;

void QtBridge::postToGui(std::function<void()> fn) {
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

bool QtBridge::call(const QString& name, const QVariant& arguments) {
  auto it = actions_.find(name);
  if (it == actions_.end()) return false;
  // The arguments are converted during this call, but the action is only posted, so true does not
  // mean it has run.
  it->second(arguments);
  return true;
}

void QtBridge::stopMirrors() {
  loopSide_->subscriptions.clear();
}

}  // namespace qv::shell
