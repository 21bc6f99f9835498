#pragma once
// How a view model takes the core it is handed (by QML through its required `core`, or by
// C++ at construction).

#include <QObject>
#include <QPointer>

namespace qv::screens {

// Hands a view model its core: `held` points at `next`, and `rebuild` runs on every change
// of the core's state and once now. False when `next` is the core held already.
template <class Core, class Model>
bool handCoreTo(Model* model, QPointer<Core>& held, Core* next, void (Model::*rebuild)()) {
  if (held.data() == next) return false;
  if (held) QObject::disconnect(held.data(), &Core::changed, model, nullptr);
  held = next;
  if (next) QObject::connect(next, &Core::changed, model, rebuild);
  (model->*rebuild)();
  return true;
}

}  // namespace qv::screens
