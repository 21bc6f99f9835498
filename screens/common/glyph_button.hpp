#pragma once
// A round glyph button's core: a glyph icon that the keyboard presses with Return, Enter or
// Space. Pointer handling, tooltip and accessible role are its QML user's (a tile's button
// adds them; Keys handlers on every button of a page cost more than this).

#include <QtQml/qqmlregistration.h>

#include "screens/common/glyph_icon.hpp"

namespace qv::screens {

// The base named in full: QML type registration looks it up by that name.
class GlyphButton : public qv::screens::GlyphIcon {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit GlyphButton(QQuickItem* parent = nullptr);

 Q_SIGNALS:
  void clicked();

 protected:
  // Return, Enter and Space press it while it is enabled (held, as often as they repeat).
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qv::screens
