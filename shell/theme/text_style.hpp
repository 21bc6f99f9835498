#pragma once
// A whole text style as QML reads it: font, colour and line height together, so that a caller
// cannot take the font of a style and forget its colour or its line spacing.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>

namespace qv::theme {

class TextStyle {
  Q_GADGET
  QML_VALUE_TYPE(textStyle)
  Q_PROPERTY(QFont font MEMBER font FINAL)
  Q_PROPERTY(QColor color MEMBER color FINAL)
  // In pixels, for `Text.FixedHeight`.
  Q_PROPERTY(qreal lineHeight MEMBER lineHeight FINAL)

 public:
  QFont font;
  QColor color;
  qreal lineHeight = 0;

  bool operator==(const TextStyle&) const = default;
};

}  // namespace qv::theme
