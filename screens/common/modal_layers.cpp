/*
 * Keeps the list of layers now showing and emits countChanged when its length changes. A repeated
 * state is ignored, and both ways out, an explicit hide and the layer's destruction, end in
 * forget().
 */
#include "screens/common/modal_layers.hpp"

#include <QQuickItem>
#include <QQuickWindow>

namespace qv::screens {

void ModalLayers::setShown(QObject* layer, bool shown) {
  if (!layer) return;
  const bool known = shown_.contains(layer);
  if (shown == known) return;
  if (shown) {
    shown_.append(layer);
    connect(layer, &QObject::destroyed, this, [this, layer] { forget(layer); });
    Q_EMIT countChanged();
  } else {
    // Each show connects anew, so a layer shown, hidden and shown again would otherwise hold two
    // connections.
    disconnect(layer, &QObject::destroyed, this, nullptr);
    forget(layer);
  }
}

void ModalLayers::forget(QObject* layer) {
  // A destroyed layer's pointer is already null: drop those too.
  const auto before = shown_.size();
  shown_.removeIf([layer](const QPointer<QObject>& p) { return p.isNull() || p == layer; });
  if (shown_.size() != before) Q_EMIT countChanged();
}

QQuickItem* ModalLayers::focusedItemOf(QQuickItem* item) const {
  return item && item->window() ? item->window()->activeFocusItem() : nullptr;
}

}  // namespace qv::screens
