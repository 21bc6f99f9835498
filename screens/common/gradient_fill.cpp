#include "screens/common/gradient_fill.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantMap>
#include <cmath>

namespace qv::screens {

GradientFill::GradientFill(QQuickItem* parent) : PictureItem(parent) {}

template <class T>
void GradientFill::change(T& field, const T& value) {
  if (field == value) return;
  field = value;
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
  stops_ = stops;
  if (parsed == gradientStops_) return;
  gradientStops_ = std::move(parsed);
  picture_ = QImage();
  update();
  Q_EMIT fillChanged();
}

QImage GradientFill::picture(qreal devicePixelRatio) const {
  const QSize pixels(static_cast<int>(std::ceil(width() * devicePixelRatio)),
                     static_cast<int>(std::ceil(height() * devicePixelRatio)));
  if (pixels.isEmpty()) return {};
  if (!picture_.isNull() && picture_.size() == pixels &&
      picture_.devicePixelRatio() == devicePixelRatio)
    return picture_;
  const bool opaque = baseColor_.alpha() == 255;
  QImage image(pixels, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(opaque ? baseColor_ : QColor(Qt::transparent));
  if (!opaque && baseColor_.alpha() > 0) image.fill(baseColor_);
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
