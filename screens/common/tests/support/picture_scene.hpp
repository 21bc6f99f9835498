#pragma once
// Scenes for the tests of the picture items against the Qt Quick items they stand for: a
// window made from a QML document over a white backdrop, its items by name, and the pixels
// of a part of its grabbed picture.

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <cstdlib>
#include <memory>

#include "shell/tests/support/qml_scene.hpp"
#include "shell/theme/tests/qt_app.hpp"

namespace qv::screens::testing {

// The scenes' window colour.
constexpr QRgb kBackdrop = 0xFFFFFFFF;

struct PictureScene {
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* item(const char* name) const {
    return shell::testing::findItem(window->contentItem(), name);
  }
};

inline std::unique_ptr<PictureScene> makePictureScene(const QByteArray& source) {
  theme::testing::qtApp();
  auto scene = std::make_unique<PictureScene>();
  scene->engine.addImportPath(QStringLiteral("qrc:/"));
  scene->window.reset(shell::testing::createSceneWindow(scene->engine, source));
  return scene;
}

// What `item` covers of the grabbed `window`, at `ratio` device pixels per pixel.
inline QImage part(const QImage& window, QQuickItem* item, qreal ratio) {
  const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  return window.copy(QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect())
      .convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel of `image` that is not the backdrop.
inline QRect inkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != kBackdrop) box |= QRect(x, y, 1, 1);
  return box;
}

// Pixels of `a` and `b` in `box` that differ by more than `tolerance` in a channel.
inline int differing(const QImage& a, const QImage& b, QRect box, int tolerance) {
  int count = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      count += std::abs(qRed(p) - qRed(q)) > tolerance ||
               std::abs(qGreen(p) - qGreen(q)) > tolerance ||
               std::abs(qBlue(p) - qBlue(q)) > tolerance;
    }
  }
  return count;
}

// Pixels of `image` that are not the backdrop.
inline int inked(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != kBackdrop;
  return count;
}

}  // namespace qv::screens::testing
