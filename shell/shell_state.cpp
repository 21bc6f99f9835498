#include "shell/shell_state.hpp"

namespace qv::shell {

ShellState::ShellState(QObject* parent) : QObject(parent) {
  snackTimer_.setSingleShot(true);
  connect(&snackTimer_, &QTimer::timeout, this, &ShellState::closeSnack);
}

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

void ShellState::showSnack(const QString& text, bool error) {
  snackText_ = text;
  snackIsError_ = error;
  snackTimer_.start(error ? kErrorSnackMs : kInfoSnackMs);
  emit snackChanged();
}

void ShellState::closeSnack() {
  snackTimer_.stop();
  if (snackText_.isEmpty()) return;
  snackText_.clear();
  emit snackChanged();
}

}  // namespace qv::shell
