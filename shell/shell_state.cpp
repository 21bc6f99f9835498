#include "shell/shell_state.hpp"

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

}  // namespace qv::shell
