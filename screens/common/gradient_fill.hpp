#pragma once
// A linear gradient over a base colour, filling the item, drawn once per size and shown as a
// picture. Qt Quick's software renderer fills a gradient shape anew in every frame, over all
// of it that changed: under a page's list that is most of every frame. An opaque base colour
// makes the picture opaque, and what lies under it is then not drawn at all.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QPointF>
#include <QVariantList>

#include "screens/common/shared_picture.hpp"

namespace qv::screens {

// The base named in full: QML type registration looks it up by that name.
class GradientFill : public qv::screens::PictureItem {
  Q_OBJECT
  QML_ELEMENT
  // The gradient's line, in the item's coordinates; padded beyond both ends.
  Q_PROPERTY(QPointF start READ start WRITE setStart NOTIFY fillChanged)
  Q_PROPERTY(QPointF end READ end WRITE setEnd NOTIFY fillChanged)
  // Its stops: objects with a `position` (0 to 1) and a `color`.
  Q_PROPERTY(QVariantList stops READ stops WRITE setStops NOTIFY fillChanged)
  // Painted under the gradient; none while transparent.
  Q_PROPERTY(QColor baseColor READ baseColor WRITE setBaseColor NOTIFY fillChanged)

 public:
  explicit GradientFill(QQuickItem* parent = nullptr);

  QPointF start() const { return start_; }
  void setStart(QPointF start);
  QPointF end() const { return end_; }
  void setEnd(QPointF end);
  QVariantList stops() const { return stops_; }
  void setStops(const QVariantList& stops);
  QColor baseColor() const { return baseColor_; }
  void setBaseColor(const QColor& color);

  QImage picture(qreal devicePixelRatio) const override;

 Q_SIGNALS:
  void fillChanged();

 private:
  template <class T>
  void change(T& field, T value);

  QPointF start_;
  QPointF end_;
  QVariantList stops_;
  QGradientStops gradientStops_;
  QColor baseColor_ = Qt::transparent;
  // The last picture, until anything it shows changes. GUI thread, or the render thread while
  // the GUI thread waits.
  mutable QImage picture_;
};

}  // namespace qv::screens
