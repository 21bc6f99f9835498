#include "screens/common/shared_picture.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGImageNode>

namespace qv::screens {

QTextLine layOutTextLine(QTextLayout& layout, qreal width, Qt::Alignment alignment) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLeadingIncluded(true);
  line.setLineWidth(width);
  layout.endLayout();
  return line;
}

QSGNode* showPicture(QQuickItem* item, QSGNode* node, const QImage& picture, qint64& shown) {
  auto* image = static_cast<QSGImageNode*>(node);
  if (picture.isNull()) {
    delete image;
    return nullptr;
  }
  QQuickWindow* window = item->window();
  if (!image) {
    image = window->createImageNode();
    image->setOwnsTexture(true);
    image->setFiltering(QSGTexture::Linear);
    shown = 0;
  }
  if (picture.cacheKey() != shown) {
    // Small enough for the atlas, where the rows' pictures share one texture and draw call.
    image->setTexture(window->createTextureFromImage(picture, QQuickWindow::TextureCanUseAtlas));
    shown = picture.cacheKey();
  }
  image->setSourceRect(QRectF(QPointF(0, 0), image->texture()->textureSize()));
  image->setRect(QRectF(QPointF(0, 0), picture.deviceIndependentSize()));
  return image;
}

}  // namespace qv::screens
