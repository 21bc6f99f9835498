#include "screens/common/screen_reader.hpp"

#include <QQuickItem>
#include <QQuickWindow>

namespace qv::screens {
namespace {

// A chain that never leaves a scope is cut after this many steps (a cycle guard).
constexpr int kMaxFocusChainSteps = 2000;

bool shown(const QQuickItem* item) { return item && item->isVisible() && item->isEnabled(); }

}  // namespace

QString announcementText(const QString& text) { return text.simplified(); }

QQuickItem* firstFocusableIn(QQuickItem* scope) {
  if (!shown(scope)) return nullptr;
  QQuickItem* item = scope;
  for (int step = 0; step < kMaxFocusChainSteps; ++step) {
    item = item->nextItemInFocusChain(true);
    if (!item || item == scope) return nullptr;
    if (scope->isAncestorOf(item) && item->activeFocusOnTab() && shown(item)) return item;
  }
  return nullptr;
}

void ScreenReader::announce(const QString& text) {
  const QString said = announcementText(text);
  if (!said.isEmpty()) Q_EMIT announced(said);
}

bool ScreenReader::focusFirstIn(QQuickItem* scope) const {
  QQuickItem* first = firstFocusableIn(scope);
  if (!first) return false;
  first->forceActiveFocus(Qt::TabFocusReason);
  return true;
}

bool ScreenReader::enterLayer(QQuickItem* scope) const {
  if (!scope || !scope->window()) return false;
  QQuickItem* focused = scope->window()->activeFocusItem();
  if (focused && focused != scope && scope->isAncestorOf(focused)) return true;
  return focusFirstIn(scope);
}

bool ScreenReader::giveFocusBack(QQuickItem* before, QQuickItem* fallback) const {
  if (before && before->window() && shown(before)) {
    before->forceActiveFocus(Qt::OtherFocusReason);
    return true;
  }
  return focusFirstIn(fallback);
}

}  // namespace qv::screens
