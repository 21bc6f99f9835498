/*
 * Paints a linear gradient over a base colour into an image and keeps that image for later calls.
 * Setters go through change, which on a new value drops the image, asks for a repaint and signals;
 * picture then draws afresh.
 */
#include "screens/common/gradient_fill.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantMap>
#include <utility>

namespace qv::screens {

GradientFill::GradientFill(QQuickItem* parent) : PictureItem(parent) {}

template <class T>
void GradientFill::change(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  picture_ = QImage();
  update();
  Q_EMIT fillChanged();
}

void GradientFill::setStart(QPointF start) { change(start_, start); }
void GradientFill::setEnd(QPointF end) { change(end_, end); }
void GradientFill::setBaseColor(const QColor& color) { change(baseColor_, color); }

void GradientFill::setStops(const QVariantList& stops) {
  QGradientStops parsed;
  for (const QVariant& stop : stops) {
    const QVariantMap fields = stop.toMap();
    parsed.append({fields.value(QStringLiteral("position")).toReal(),
                   fields.value(QStringLiteral("color")).value<QColor>()});
  }
  // Stored before change runs, so a fillChanged handler reads the new list; stops that parse to
  // equal values cause no repaint or signal.
  stops_ = stops;
  change(gradientStops_, std::move(parsed));
}

QImage GradientFill::picture(qreal devicePixelRatio) const {
  const QSize pixels = devicePixels(size(), devicePixelRatio);
  if (pixels.isEmpty()) return {};
  // A resize or a new scale does not pass through change, so the kept image is checked against
  // both here.
  if (!picture_.isNull() && picture_.size() == pixels &&
      picture_.devicePixelRatio() == devicePixelRatio)
    return picture_;
  QImage image = newPicture(size(), devicePixelRatio, baseColor_);
  if (!gradientStops_.isEmpty()) {
    QLinearGradient gradient(start_, end_);
    gradient.setSpread(QGradient::PadSpread);
    gradient.setStops(gradientStops_);
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 0, width(), height()), gradient);
  }
  picture_ = image;
  return picture_;
}

}  // namespace qv::screens
