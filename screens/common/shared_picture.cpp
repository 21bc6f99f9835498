/*
 * Makes blank pictures at device resolution, lays out single text lines for them, and shows a
 * finished picture through one scene graph image node. A change of size or pixel ratio schedules
 * an update, upon which updatePaintNode asks picture() again and uploads a texture only if the
 * image's cache key differs. A subclass whose picture depends on anything else has to call
 * update() itself.
 */
#include "screens/common/shared_picture.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGImageNode>
#include <cmath>

namespace qv::screens {

// 10.5 x 20 at scale 1.5 is 15.75 x 30, so 16 x 30 device pixels: rounding up cuts nothing off.
QSize devicePixels(QSizeF size, qreal scale) {
  return {static_cast<int>(std::ceil(size.width() * scale)),
          static_cast<int>(std::ceil(size.height() * scale))};
}

QImage newPicture(QSizeF size, qreal scale, const QColor& fill) {
  QImage image(devicePixels(size, scale), fill.alpha() == 255
                                              ? QImage::Format_RGB32
                                              : QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(fill);
  return image;
}

QTextLine layOutTextLine(QTextLayout& layout, qreal width, Qt::Alignment alignment) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.beginLayout();
  // The line refers to `layout`, which must outlive it.
  QTextLine line = layout.createLine();
  line.setLeadingIncluded(true);
  line.setLineWidth(width);
  layout.endLayout();
  return line;
}

PictureItem::PictureItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
}

QImage PictureItem::picture(qreal) const { return {}; }

QSGNode* PictureItem::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
  auto* image = static_cast<QSGImageNode*>(node);
  const QImage shown =
      width() > 0 && height() > 0 ? picture(window()->effectiveDevicePixelRatio()) : QImage();
  if (shown.isNull()) {
    delete image;
    return nullptr;
  }
  if (!image) {
    image = window()->createImageNode();
    image->setOwnsTexture(true);
    image->setFiltering(QSGTexture::Linear);
    // A new node has no texture. Forgetting the old key forces an upload even when the same
    // picture returns, for instance after the item was empty; texture() below would otherwise be
    // null.
    shownPicture_ = 0;
  }
  if (shown.cacheKey() != shownPicture_) {
    // Small enough for the atlas, where the rows' pictures share one texture and draw call.
    image->setTexture(window()->createTextureFromImage(shown, QQuickWindow::TextureCanUseAtlas));
    shownPicture_ = shown.cacheKey();
  }
  image->setSourceRect(QRectF(QPointF(0, 0), image->texture()->textureSize()));
  // The picture's own size, not the item's, keeps it from being stretched.
  image->setRect(QRectF(pictureOrigin(), shown.deviceIndependentSize()));
  return image;
}

void PictureItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

void PictureItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemDevicePixelRatioHasChanged) update();
}

}  // namespace qv::screens
