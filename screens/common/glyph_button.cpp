/*
 * Turns mouse, hover and key events into the hovered and pressed flags and into clicks. A press
 * sets held_, moves while it is held update pressed_ by whether the pointer is inside, and a
 * release, a lost grab, hiding or disabling ends it through endPress. The setters signal only real
 * changes.
 */
#include "screens/common/glyph_button.hpp"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qv::screens {

GlyphButton::GlyphButton(QQuickItem* parent) : GlyphIcon(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setAcceptHoverEvents(true);
}

void GlyphButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Keypad Enter carries KeypadModifier, so that bit is masked out; with another modifier,
      // such as Ctrl+Return, the key goes to the base class.
      if (event->modifiers() & ~Qt::KeypadModifier) break;
      event->accept();
      if (isEnabled()) Q_EMIT clicked();
      return;
    default:
      break;
  }
  GlyphIcon::keyPressEvent(event);
}

void GlyphButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    event->ignore();
    return;
  }
  event->accept();
  held_ = true;
  setPressed(true);
}

void GlyphButton::mouseMoveEvent(QMouseEvent* event) {
  if (!held_) {
    event->ignore();
    return;
  }
  event->accept();
  setPressed(contains(event->position()));
}

void GlyphButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!held_ || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  const bool within = contains(event->position());
  // The press ends before clicked goes out, so a click handler already sees pressed as false.
  endPress();
  if (within && isEnabled()) Q_EMIT clicked();
}

void GlyphButton::mouseUngrabEvent() { endPress(); }

void GlyphButton::endPress() {
  held_ = false;
  setPressed(false);
}

void GlyphButton::hoverEnterEvent(QHoverEvent* event) {
  setHovered(true);
  event->ignore();
}

void GlyphButton::hoverLeaveEvent(QHoverEvent* event) {
  setHovered(false);
  event->ignore();
}

void GlyphButton::itemChange(ItemChange change, const ItemChangeData& value) {
  GlyphIcon::itemChange(change, value);
  // A hidden or disabled button may get no release or leave event, so both flags are dropped here.
  if ((change == ItemVisibleHasChanged || change == ItemEnabledHasChanged) &&
      !(isVisible() && isEnabled())) {
    endPress();
    setHovered(false);
  }
}

void GlyphButton::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  Q_EMIT hoveredChanged();
}

void GlyphButton::setPressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  Q_EMIT pressedChanged();
}

}  // namespace qv::screens
