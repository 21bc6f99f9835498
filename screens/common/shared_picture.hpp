#pragma once
// Pictures drawn once per look and shared by every item that shows the same one, and the
// scene-graph node that shows such a picture. A page of rows shows a handful of looks many
// times: drawn as pictures they cost no text layout or shape rasterisation per row.

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QTextLayout>
#include <cstddef>
#include <list>
#include <utility>

class QQuickItem;
class QSGNode;

namespace qv::screens {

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

// One line of `layout` laid out as Qt Quick's Text lays out a line (design metrics, leading
// included), so that its size and position are those of the Text a picture stands for.
QTextLine layOutTextLine(QTextLayout& layout, qreal width, Qt::Alignment alignment);

// The node of `item` showing `picture` at the item's origin, at the picture's own size in
// pixels (it may reach past the item). `node` is the item's last one, or null; `shown` keeps
// the picture its texture holds, so that a texture is made only for a new picture. Null when
// the picture is empty. Render thread, while the GUI thread waits.
QSGNode* showPicture(QQuickItem* item, QSGNode* node, const QImage& picture, qint64& shown);

}  // namespace qv::screens
