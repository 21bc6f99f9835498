#pragma once
// Two blocks of plain text, one over the other (a row's name over its status line), laid out
// and wrapped as a Text with `wrapMode: Text.Wrap`, `maximumLineCount` and `elide:
// Text.ElideRight` lays out its text, and drawn as one picture. A page of rows makes one such
// item per row instead of two Text items, each with its own layout passes, nodes and bindings.
// Screen readers do not see it: the row reads its own name and description.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <memory>

#include "screens/common/shared_picture.hpp"

namespace qv::screens {

// One block of text laid out in lines no wider than a width: at most `maximumLineCount`
// lines, the last one elided on its end when the text goes on. Positions are from the
// block's top left; a line is aligned on the width by `alignment`.
class TextBlock {
 public:
  TextBlock() = default;
  TextBlock(const QString& text, const QFont& font, qreal width, int maximumLineCount,
            Qt::Alignment alignment);

  qreal height() const { return height_; }
  // The widest line's width.
  qreal naturalWidth() const { return naturalWidth_; }
  int lineCount() const { return lineCount_; }
  // The lines' texts as shown, one line break between them, the elided end included.
  QString shownText() const;
  // Where the lines' glyphs lie, by their advances.
  QRectF inkRect() const;
  void draw(QPainter* painter, QPointF origin) const;

 private:
  // Line `i` as shown: the elided line in place of the last one, moved down by `offset`.
  struct ShownLine {
    const QTextLayout* layout;
    QTextLine line;
    qreal offset;
  };
  ShownLine shownLine(int i) const;

  std::unique_ptr<QTextLayout> layout_;
  // The last line when elided: its own layout, drawn at `elidedY_` in place of it.
  std::unique_ptr<QTextLayout> elided_;
  qreal elidedY_ = 0;
  qreal height_ = 0;
  qreal naturalWidth_ = 0;
  int lineCount_ = 0;
};

// The base named in full: QML type registration looks it up by that name.
class TextLines : public qv::screens::PictureItem {
  Q_OBJECT
  QML_ELEMENT
  // The first block.
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY textChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  // The second block, under the first after `spacing`; none while empty.
  Q_PROPERTY(QString secondText READ secondText WRITE setSecondText NOTIFY textChanged)
  Q_PROPERTY(QFont secondFont READ secondFont WRITE setSecondFont NOTIFY textChanged)
  Q_PROPERTY(QColor secondColor READ secondColor WRITE setSecondColor NOTIFY colorChanged)
  Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY textChanged)
  // At most this many lines in each block.
  Q_PROPERTY(int maximumLineCount READ maximumLineCount WRITE setMaximumLineCount NOTIFY
                 textChanged)
  // Lines lie on the item's right edge, as a mirrored layout aligns a Text's left alignment.
  Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY textChanged)
  // The first block's line count and the second's (0 while it is empty), as laid out now.
  Q_PROPERTY(int lineCount READ lineCount NOTIFY laidOut)
  Q_PROPERTY(int secondLineCount READ secondLineCount NOTIFY laidOut)

 public:
  explicit TextLines(QQuickItem* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  QFont font() const { return font_; }
  void setFont(const QFont& font);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  QString secondText() const { return secondText_; }
  void setSecondText(const QString& text);
  QFont secondFont() const { return secondFont_; }
  void setSecondFont(const QFont& font);
  QColor secondColor() const { return secondColor_; }
  void setSecondColor(const QColor& color);
  qreal spacing() const { return spacing_; }
  void setSpacing(qreal spacing);
  int maximumLineCount() const { return maximumLineCount_; }
  void setMaximumLineCount(int count);
  bool mirrored() const { return mirrored_; }
  void setMirrored(bool mirrored);
  int lineCount() const { return first_.lineCount(); }
  int secondLineCount() const { return second_.lineCount(); }
  // Both blocks' texts as shown, one line break between them.
  Q_INVOKABLE QString shownText() const;

  QImage picture(qreal devicePixelRatio) const override;
  QPointF pictureOrigin() const override;

 Q_SIGNALS:
  void textChanged();
  void colorChanged();
  void laidOut();

 protected:
  void componentComplete() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  // A property that the layout depends on, and a colour (only drawn again).
  template <class T>
  void changeText(T& field, const T& value);
  void changeColor(QColor& field, const QColor& value);
  // Lays both blocks out again at the item's width (once complete) and takes their height.
  void layOut();
  // The drawn picture's extent in the item, its edge for glyphs reaching past their advance
  // included.
  QRectF inkRect() const;

  QString text_;
  QFont font_;
  QColor color_ = Qt::black;
  QString secondText_;
  QFont secondFont_;
  QColor secondColor_ = Qt::black;
  qreal spacing_ = 0;
  int maximumLineCount_ = 2;
  bool mirrored_ = false;
  TextBlock first_;
  TextBlock second_;
  // `inkRect()` of the blocks as laid out.
  QRectF ink_;
  // The last picture, until anything it shows changes. GUI thread, or the render thread while
  // the GUI thread waits.
  mutable QImage picture_;
};

}  // namespace qv::screens
