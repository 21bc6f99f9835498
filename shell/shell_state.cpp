#include "shell/shell_state.hpp"

namespace qv::shell {

ShellState::ShellState(QObject* parent) : QObject(parent) {}

void ShellState::setReady() {
  if (ready_) return;
  ready_ = true;
  emit readyChanged();
}

void ShellState::setInitialised() {
  if (initialised_) return;
  initialised_ = true;
  emit initialisedChanged();
}

void ShellState::setBrightness(const QString& brightness) {
  if (brightness == brightness_) return;
  brightness_ = brightness;
  emit brightnessChanged();
}

void ShellState::setTrayAvailable(bool available) {
  if (trayAvailable_ == available) return;
  trayAvailable_ = available;
  emit trayAvailableChanged();
}

}  // namespace qv::shell
