#pragma once
// A glyph of the icon font, as a Text with that font would show it, optionally outlined and on
// a round face (the state layer and focus ring of a round icon button). Every icon that looks
// the same draws one shared picture: a page of rows lays out no icon text of its own.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QHash>
#include <QString>

#include "screens/common/shared_picture.hpp"

namespace qv::screens {

// The base named in full: QML type registration looks it up by that name.
class GlyphIcon : public qv::screens::PictureItem {
  Q_OBJECT
  QML_ELEMENT
  // The glyph, and the family and pixel size of the font it is drawn in.
  Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY glyphChanged)
  Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY glyphChanged)
  Q_PROPERTY(int pixelSize READ pixelSize WRITE setPixelSize NOTIFY glyphChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  // Drawn one pixel around the glyph, as Text.Outline draws its style colour; none when
  // transparent.
  Q_PROPERTY(QColor outlineColor READ outlineColor WRITE setOutlineColor NOTIFY colorChanged)
  // The round face behind the glyph, filling the item, and its ring (inside the face, as a
  // Rectangle's border); none when transparent or zero wide.
  Q_PROPERTY(QColor faceColor READ faceColor WRITE setFaceColor NOTIFY faceChanged)
  Q_PROPERTY(QColor ringColor READ ringColor WRITE setRingColor NOTIFY faceChanged)
  Q_PROPERTY(qreal ringWidth READ ringWidth WRITE setRingWidth NOTIFY faceChanged)

 public:
  explicit GlyphIcon(QQuickItem* parent = nullptr);

  QString glyph() const { return look_.glyph; }
  void setGlyph(const QString& glyph);
  QString family() const { return look_.family; }
  void setFamily(const QString& family);
  int pixelSize() const { return look_.pixelSize; }
  void setPixelSize(int pixelSize);
  QColor color() const { return QColor::fromRgba(look_.color); }
  void setColor(const QColor& color);
  QColor outlineColor() const { return QColor::fromRgba(look_.outline); }
  void setOutlineColor(const QColor& color);
  QColor faceColor() const { return QColor::fromRgba(look_.face); }
  void setFaceColor(const QColor& color);
  QColor ringColor() const { return QColor::fromRgba(look_.ring); }
  void setRingColor(const QColor& color);
  qreal ringWidth() const { return look_.ringWidth; }
  void setRingWidth(qreal width);

  // Everything but the size and scale that changes the pixels; equal looks share a picture.
  struct Look {
    QString glyph;
    QString family;
    int pixelSize = 24;
    QRgb color = 0xFF000000;
    QRgb outline = 0;
    QRgb face = 0;
    QRgb ring = 0;
    qreal ringWidth = 0;
    bool operator==(const Look&) const = default;
    friend size_t qHash(const Look& look, size_t seed = 0) {
      return qHashMulti(seed, look.glyph, look.family, look.pixelSize, look.color, look.outline,
                        look.face, look.ring, look.ringWidth);
    }
    // A face or a ring is drawn.
    bool faced() const { return qAlpha(face) > 0 || (ringWidth > 0 && qAlpha(ring) > 0); }
  };
  QImage picture(qreal devicePixelRatio) const override;
  // The size of an icon of `look` as a Text of its glyph is sized, and its shared picture at
  // `size`.
  static QSizeF sizeOf(const Look& look);
  static QImage pictureOf(const Look& look, QSizeF size, qreal devicePixelRatio);

 Q_SIGNALS:
  // Apart, so that the face can follow the glyph's colour.
  void glyphChanged();
  void colorChanged();
  void faceChanged();

 private:
  template <class T>
  void change(T Look::*field, T value, void (GlyphIcon::*changed)());
  // The glyph's line, as a Text of it would be sized.
  void resize();

  Look look_;
};

}  // namespace qv::screens
