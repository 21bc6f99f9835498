#pragma once
// A round glyph button's core: a glyph icon that a click (pressed and released on it) and the
// keyboard's Return, Enter or Space press, and that knows when the pointer hovers it. Its
// tooltip and accessible role are its QML user's (a tile's button adds them); pointer
// handler objects and Keys handlers on every button of a page cost more than this.

#include <QtQml/qqmlregistration.h>

#include "screens/common/glyph_icon.hpp"

namespace qv::screens {

// The base named in full: QML type registration looks it up by that name.
class GlyphButton : public qv::screens::GlyphIcon {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
  // Held down by the primary button (or a touch) and still over the button.
  Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)

 public:
  explicit GlyphButton(QQuickItem* parent = nullptr);

  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }

 Q_SIGNALS:
  void clicked();
  void hoveredChanged();
  void pressedChanged();

 protected:
  // Return, Enter and Space press it while it is enabled (held, as often as they repeat).
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // A flickable taking the press over (a drag that scrolls) ends it without a click.
  void mouseUngrabEvent() override;
  void hoverEnterEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void setHovered(bool hovered);
  void setPressed(bool pressed);
  // The press is over, with or without a click.
  void endPress();

  bool hovered_ = false;
  bool pressed_ = false;
  // A press began on the button and has not ended.
  bool held_ = false;
};

}  // namespace qv::screens
