/*
 * Draws a file's type as a rounded card with its extension, or a generic word, fitted inside. The
 * item keeps a Look made of the label, font family and theme colours, and repaints only when that
 * changes. Pictures come from a cache keyed by look, size and pixel ratio, and pictureOf opens the
 * same cache to other items that show a badge.
 */
#include "screens/common/file_type_badge.hpp"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cstddef>

#include "screens/common/shared_picture.hpp"
#include "shell/theme/theme.hpp"

namespace qv::screens {
namespace {

constexpr qreal kSide = 40;
constexpr qreal kRadius = 8;
constexpr qreal kBorderWidth = 1;
constexpr qreal kBorderAlpha = 0.5;
// The soft edge of a raised card: the card's shape this far below it.
constexpr qreal kShadowOffset = 1;
constexpr qreal kShadowAlpha = 0.18;
constexpr qreal kLabelMargin = 4;
constexpr int kLargestPixelSize = 20;
constexpr int kSmallestPixelSize = 1;
// Distinct pictures kept: a folder shows a few dozen extensions at most, in one theme.
constexpr std::size_t kPictureCacheSize = 128;

QFont labelFont(const QString& family, int pixelSize) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Bold);
  return font;
}

// Replaces the colour's own alpha rather than scaling it.
QColor withAlpha(QRgb rgb, qreal alpha) {
  QColor color = QColor::fromRgba(rgb);
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

using Key = PictureKey<FileTypeBadge::Look>;

// The whole badge, its soft edge included, at `scale` device pixels per pixel.
QImage drawPicture(const Key& key) {
  const QSizeF size = key.size;
  // One pixel taller than the card, to hold the soft edge: a 40 by 40 badge has a picture 40 by
  // 41.
  QImage image = newPicture(size + QSizeF(0, kShadowOffset), key.scale);

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Corners may not exceed half a side: a 10 by 10 badge gets a radius of 5 instead of 8.
  const qreal radius = std::min({kRadius, size.width() / 2, size.height() / 2});
  const QRectF card(QPointF(0, 0), size);
  // As Qt Quick draws a Rectangle: the border beside the fill rather than under it, and the
  // soft edge behind both.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setBrush(withAlpha(key.look.primary, kBorderAlpha));
  painter.drawRoundedRect(card, radius, radius);
  const qreal insideRadius = std::max<qreal>(0, radius - kBorderWidth);
  painter.setBrush(QColor::fromRgba(key.look.fill));
  // In Source mode this replaces the translucent border colour instead of blending with it,
  // leaving a ring one pixel wide. The inner radius is one less, 7 for 8, so the ring keeps its
  // width round the corners.
  painter.drawRoundedRect(card.adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth),
                          insideRadius, insideRadius);
  // Paints behind what is already there: the shadow shows below the card and through the
  // half-transparent border.
  painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
  painter.setBrush(withAlpha(key.look.shadow, kShadowAlpha));
  painter.drawRoundedRect(card.translated(0, kShadowOffset), radius, radius);
  // Back to normal blending; otherwise the label would be painted behind the opaque parts of the
  // card.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

  if (!key.look.label.isEmpty()) {
    // A 40 by 40 card leaves a 32 by 32 box for the label.
    const QRectF box = card.adjusted(kLabelMargin, kLabelMargin, -kLabelMargin, -kLabelMargin);
    QTextLayout layout(key.look.label,
                       labelFont(key.look.family,
                                 badgeLabelPixelSize(key.look.label, key.look.family, box.size())));
    const QTextLine line = layOutTextLine(layout, box.width(), Qt::AlignHCenter);
    painter.setPen(QColor::fromRgba(key.look.primary));
    // The line is centred across by its alignment and down by half the height left over.
    layout.draw(&painter, QPointF(box.left(), box.top() + (box.height() - line.height()) / 2));
  }
  return image;
}

// The pictures of the looks in use.
PictureCache<Key>& pictures() {
  static PictureCache<Key> cache(kPictureCacheSize);
  return cache;
}

}  // namespace

// Only an extension is put in capitals: "pdf" gives "PDF", while the generic word stays as it is
// written.
QString badgeLabel(const QString& extension, const QString& fileLabel) {
  return extension.isEmpty() ? fileLabel : extension.toUpper();
}

// Tries sizes from 20 down, so the first that fits in both directions is the largest. Size 1 is
// returned without a test, so a very long label or a tiny box may still overflow.
int badgeLabelPixelSize(const QString& label, const QString& family, QSizeF box) {
  for (int pixelSize = kLargestPixelSize; pixelSize > kSmallestPixelSize; --pixelSize) {
    QTextLayout layout(label, labelFont(family, pixelSize));
    const QTextLine line = layOutTextLine(layout, box.width(), Qt::AlignHCenter);
    if (line.naturalTextWidth() <= box.width() && line.height() <= box.height()) return pixelSize;
  }
  return kSmallestPixelSize;
}

FileTypeBadge::FileTypeBadge(QQuickItem* parent) : PictureItem(parent) {
  setImplicitSize(kSide, kSide);
  auto* theme = theme::Theme::instance();
  connect(theme, &theme::Theme::colorsChanged, this, &FileTypeBadge::refreshLook);
  connect(theme, &theme::Theme::fontChanged, this, &FileTypeBadge::refreshLook);
  refreshLook();
}

// Going from "pdf" to "PDF" emits the signal but leaves the look equal, so nothing is repainted.
void FileTypeBadge::setExtension(const QString& extension) {
  if (extension == extension_) return;
  extension_ = extension;
  refreshLook();
  Q_EMIT extensionChanged();
}

void FileTypeBadge::setFileLabel(const QString& fileLabel) {
  if (fileLabel == fileLabel_) return;
  fileLabel_ = fileLabel;
  refreshLook();
  Q_EMIT fileLabelChanged();
}

// The theme's values are copied in as they are now, so a look goes stale when the theme changes
// and has to be taken again.
FileTypeBadge::Look FileTypeBadge::lookOf(const QString& extension, const QString& fileLabel) {
  const auto* theme = theme::Theme::instance();
  return {badgeLabel(extension, fileLabel), theme->fontFamily(), theme->tintedSurface().rgba(),
          theme->primary().rgba(), theme->shadow().rgba()};
}

QImage FileTypeBadge::pictureOf(const Look& look, QSizeF size, qreal devicePixelRatio) {
  return pictures().get({look, size, devicePixelRatio}, drawPicture);
}

void FileTypeBadge::refreshLook() {
  Look look = lookOf(extension_, fileLabel_);
  if (look == look_) return;
  look_ = std::move(look);
  update();
}

QImage FileTypeBadge::picture(qreal devicePixelRatio) const {
  // Uses the item's current size, so a resized badge gets a picture of its own with the label
  // fitted anew.
  return pictureOf(look_, size(), devicePixelRatio);
}

}  // namespace qv::screens
