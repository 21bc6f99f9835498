#include "shell/shell_state.hpp"

#include <utility>

namespace qv::shell {

ShellState::ShellState(QObject* parent) : QObject(parent) {}

void ShellState::setReady() {
  if (ready_) return;
  ready_ = true;
  Q_EMIT readyChanged();
}

void ShellState::setInitialised() {
  if (initialised_) return;
  initialised_ = true;
  Q_EMIT initialisedChanged();
}

void ShellState::setBrightness(const QString& brightness) {
  if (brightness == brightness_) return;
  brightness_ = brightness;
  Q_EMIT brightnessChanged();
}

void ShellState::setTrayAvailable(bool available) {
  if (trayAvailable_ == available) return;
  trayAvailable_ = available;
  Q_EMIT trayAvailableChanged();
}

void ShellState::keepView(QVariantMap view) {
  // A view no window took (none was made since) lets go of what it kept.
  for (const QVariant& page : savedView_.value(QStringLiteral("pages")).toList()) {
    auto* kept = page.toMap().value(QStringLiteral("device")).value<QObject*>();
    if (kept && kept->parent() == this) kept->deleteLater();
  }
  for (const QVariant& page : view.value(QStringLiteral("pages")).toList()) {
    // Its owner (the list that opened it) goes with the window.
    if (auto* kept = page.toMap().value(QStringLiteral("device")).value<QObject*>())
      kept->setParent(this);
  }
  savedView_ = std::move(view);
}

QVariantMap ShellState::takeSavedView() {
  return std::exchange(savedView_, {});
}

}  // namespace qv::shell
