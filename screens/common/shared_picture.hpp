#pragma once
// Pictures drawn once per look and shared by every item that shows the same one, and the
// item that shows such a picture. A page of rows shows a handful of looks many
// times: drawn as pictures they cost no text layout or shape rasterisation per row.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPointF>
#include <QQuickItem>
#include <QSize>
#include <QSizeF>
#include <QTextLayout>
#include <cstddef>
#include <list>
#include <utility>

namespace qv::screens {

// A look drawn at a size and a pixel ratio: what a picture is kept by. `Look` has `==` and a
// `qHash` of its own.
template <class Look>
struct PictureKey {
  Look look;
  QSizeF size;
  qreal scale = 1;
  bool operator==(const PictureKey&) const = default;
};

template <class Look>
size_t qHash(const PictureKey<Look>& key, size_t seed = 0) {
  return qHashMulti(seed, key.look, key.size.width(), key.size.height(), key.scale);
}

// The most recently drawn pictures by key, at most `capacity`; any window's render thread and
// the GUI thread may ask.
template <class Key>
class PictureCache {
 public:
  explicit PictureCache(std::size_t capacity) : capacity_(capacity) {}

  // The picture of `key`, drawn by `draw(key)` when it is not kept.
  template <class Draw>
  QImage get(const Key& key, Draw&& draw) {
    const QMutexLocker lock(&mutex_);
    if (const auto found = index_.constFind(key); found != index_.cend()) {
      order_.splice(order_.begin(), order_, found.value());
      return order_.front().image;
    }
    order_.push_front({key, std::forward<Draw>(draw)(key)});
    index_.insert(key, order_.begin());
    if (order_.size() > capacity_) {
      index_.remove(order_.back().key);
      order_.pop_back();
    }
    return order_.front().image;
  }

 private:
  struct Entry {
    Key key;
    QImage image;
  };
  const std::size_t capacity_;
  QMutex mutex_;
  std::list<Entry> order_;
  QHash<Key, typename std::list<Entry>::iterator> index_;
};

// The device pixels of a picture of `size` at `scale` device pixels per pixel, each side
// rounded up.
QSize devicePixels(QSizeF size, qreal scale);
// A new picture of `size` at `scale`, filled with `fill`; without an alpha channel when `fill`
// is opaque.
QImage newPicture(QSizeF size, qreal scale, const QColor& fill = Qt::transparent);

// One line of `layout` laid out as Qt Quick's Text lays out a line (design metrics, leading
// included), so that its size and position are those of the Text a picture stands for.
QTextLine layOutTextLine(QTextLayout& layout, qreal width, Qt::Alignment alignment);

// An item that shows its picture at its origin (or where it says), at the picture's own size
// in pixels (it may reach past the item), redrawn when its size or pixel ratio changes. A texture is made only
// for a new picture.
class PictureItem : public QQuickItem {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  explicit PictureItem(QQuickItem* parent = nullptr);

  // What the item shows at `devicePixelRatio`; nothing when null. On the GUI thread, or on the
  // render thread while the GUI thread waits.
  virtual QImage picture(qreal devicePixelRatio) const;
  // Where the picture's top left corner lies in the item.
  virtual QPointF pictureOrigin() const { return {}; }

 protected:
  QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) final;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  // The picture the node's texture holds (QImage::cacheKey). Render thread.
  qint64 shownPicture_ = 0;
};

}  // namespace qv::screens
