#include "screens/common/glyph_icon.hpp"

#include <QFont>
#include <QPainter>
#include <QSizeF>
#include <cmath>
#include <cstddef>

#include "screens/common/shared_picture.hpp"

namespace qv::screens {
namespace {

// Distinct pictures kept: the icons of a page in their states, in one theme.
constexpr std::size_t kPictureCacheSize = 256;

using Key = PictureKey<GlyphIcon::Look>;

QFont glyphFont(const GlyphIcon::Look& look) {
  QFont font(look.family);
  font.setPixelSize(look.pixelSize);
  return font;
}

// Where a Text of the glyph centred in the item would draw it: on whole pixels, as anchors
// place a centred item.
QPointF glyphOrigin(QSizeF item, QSizeF line) {
  return {std::round((item.width() - line.width()) / 2),
          std::round((item.height() - line.height()) / 2)};
}

QImage drawPicture(const Key& key) {
  const GlyphIcon::Look& look = key.look;
  QImage image = newPicture(key.size, key.scale);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  const QRectF face(QPointF(0, 0), key.size);
  if (look.faced()) {
    // As Qt Quick draws a round Rectangle: the ring inside the face's edge, beside the fill.
    painter.setPen(Qt::NoPen);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (look.ringWidth > 0 && qAlpha(look.ring) > 0) {
      painter.setBrush(QColor::fromRgba(look.ring));
      painter.drawEllipse(face);
    }
    const qreal inset = look.ringWidth > 0 ? look.ringWidth : 0;
    painter.setBrush(QColor::fromRgba(look.face));
    painter.drawEllipse(face.adjusted(inset, inset, -inset, -inset));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }

  QTextLayout layout(look.glyph, glyphFont(look));
  const QTextLine line = layOutTextLine(layout, key.size.width(), Qt::AlignLeft);
  const QPointF origin = glyphOrigin(key.size, QSizeF(line.naturalTextWidth(), line.height()));
  if (qAlpha(look.outline) > 0) {
    // Text.Outline: the style colour one pixel off on each side, under the glyph.
    painter.setPen(QColor::fromRgba(look.outline));
    for (const QPointF step : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
      layout.draw(&painter, origin + step);
  }
  painter.setPen(QColor::fromRgba(look.color));
  layout.draw(&painter, origin);
  return image;
}

PictureCache<Key>& pictures() {
  static PictureCache<Key> cache(kPictureCacheSize);
  return cache;
}

// A glyph's line size by its font, asked for once per glyph and font: a page makes many icons.
QSizeF lineSize(const GlyphIcon::Look& look) {
  static QHash<QString, QSizeF> sizes;  // GUI thread
  const QString key = look.glyph + QChar(0) + look.family + QChar(0) + QString::number(look.pixelSize);
  if (const auto found = sizes.constFind(key); found != sizes.cend()) return *found;
  QTextLayout layout(look.glyph, glyphFont(look));
  const QTextLine line = layOutTextLine(layout, 1e6, Qt::AlignLeft);
  const QSizeF size(line.naturalTextWidth(), line.height());
  if (sizes.size() > 1024) sizes.clear();
  sizes.insert(key, size);
  return size;
}

}  // namespace

GlyphIcon::GlyphIcon(QQuickItem* parent) : PictureItem(parent) {}

template <class T>
void GlyphIcon::change(T Look::*field, T value, void (GlyphIcon::*changed)()) {
  if (look_.*field == value) return;
  look_.*field = std::move(value);
  update();
  Q_EMIT(this->*changed)();
}

void GlyphIcon::setGlyph(const QString& glyph) {
  change(&Look::glyph, glyph, &GlyphIcon::glyphChanged);
  resize();
}
void GlyphIcon::setFamily(const QString& family) {
  change(&Look::family, family, &GlyphIcon::glyphChanged);
  resize();
}
void GlyphIcon::setPixelSize(int pixelSize) {
  change(&Look::pixelSize, pixelSize, &GlyphIcon::glyphChanged);
  resize();
}
void GlyphIcon::setColor(const QColor& color) {
  change(&Look::color, color.rgba(), &GlyphIcon::colorChanged);
}
void GlyphIcon::setOutlineColor(const QColor& color) {
  change(&Look::outline, color.rgba(), &GlyphIcon::colorChanged);
}
void GlyphIcon::setFaceColor(const QColor& color) {
  change(&Look::face, color.rgba(), &GlyphIcon::faceChanged);
}
void GlyphIcon::setRingColor(const QColor& color) {
  change(&Look::ring, color.rgba(), &GlyphIcon::faceChanged);
}
void GlyphIcon::setRingWidth(qreal width) { change(&Look::ringWidth, width, &GlyphIcon::faceChanged); }

void GlyphIcon::resize() {
  const QSizeF size = sizeOf(look_);
  setImplicitSize(size.width(), size.height());
}

QSizeF GlyphIcon::sizeOf(const Look& look) {
  if (look.glyph.isEmpty() || look.family.isEmpty()) return {0, 0};
  return lineSize(look);
}

QImage GlyphIcon::pictureOf(const Look& look, QSizeF size, qreal devicePixelRatio) {
  if (size.width() <= 0 || size.height() <= 0 || (look.glyph.isEmpty() && !look.faced()))
    return {};
  return pictures().get({look, size, devicePixelRatio}, drawPicture);
}

QImage GlyphIcon::picture(qreal devicePixelRatio) const {
  return pictureOf(look_, size(), devicePixelRatio);
}

}  // namespace qv::screens
