#include "screens/common/screen_reader.hpp"

#include <QQuickItem>
#include <algorithm>
#include <QQuickWindow>

namespace qv::screens {
namespace {

// A chain that never leaves a scope is cut after this many steps (a cycle guard).
constexpr int kMaxFocusChainSteps = 2000;
// Room kept between a revealed control and the edge of its scrolled area.
constexpr qreal kRevealMargin = 16;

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
  // As a shortcut would place it: drawn with its focus ring (a control's visualFocus), yet not
  // the user's own Tab, so that a tooltip waits for the pointer or a key instead of covering
  // the page as it opens.
  first->forceActiveFocus(Qt::ShortcutFocusReason);
  return true;
}

QQuickItem* nextOfKindIn(QQuickItem* scope, QQuickItem* from, bool forward) {
  if (!scope || !from || !scope->isAncestorOf(from)) return nullptr;
  // Rows of one list are made by one delegate: they share their type, their inner buttons
  // do not.
  const QMetaObject* kind = from->metaObject();
  QQuickItem* item = from;
  for (int step = 0; step < kMaxFocusChainSteps; ++step) {
    item = item->nextItemInFocusChain(forward);
    // Leaving the scope means the end of the list: the chain would come round to its start.
    if (!item || item == from || !scope->isAncestorOf(item)) return nullptr;
    if (item->metaObject() == kind && item->activeFocusOnTab() && shown(item)) return item;
  }
  return nullptr;
}

bool ScreenReader::moveFocusWithin(QQuickItem* scope, bool forward) const {
  if (!scope || !scope->window()) return false;
  QQuickItem* next = nextOfKindIn(scope, scope->window()->activeFocusItem(), forward);
  if (!next) return false;
  next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void ScreenReader::reveal(QQuickItem* item) const {
  if (!item) return;
  for (QQuickItem* area = item->parentItem(); area; area = area->parentItem()) {
    if (!area->inherits("QQuickFlickable")) continue;
    const QRectF box = item->mapRectToItem(area, item->boundingRect());
    const qreal y = area->property("contentY").toReal();
    const qreal height = area->height();
    const qreal top = area->property("originY").toReal();
    const qreal bottom = top + area->property("contentHeight").toReal() - height;
    qreal target = y;
    if (box.top() < kRevealMargin) target = y + box.top() - kRevealMargin;
    else if (box.bottom() > height - kRevealMargin) target = y + box.bottom() - height + kRevealMargin;
    target = std::clamp(target, top, std::max(top, bottom));
    if (!qFuzzyCompare(target + 1, y + 1)) area->setProperty("contentY", target);
  }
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
