#include "screens/common/glyph_button.hpp"

#include <QKeyEvent>

namespace qv::screens {

GlyphButton::GlyphButton(QQuickItem* parent) : GlyphIcon(parent) {}

void GlyphButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (event->modifiers() & ~Qt::KeypadModifier) break;
      event->accept();
      if (isEnabled()) Q_EMIT clicked();
      return;
    default:
      break;
  }
  GlyphIcon::keyPressEvent(event);
}

}  // namespace qv::screens
