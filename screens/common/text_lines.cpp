#include "screens/common/text_lines.hpp"

#include <QGlyphRun>
#include <QPainter>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qv::screens {
namespace {

constexpr QChar kEllipsis(0x2026);
// Glyphs may reach a little past their advance and line box (overhangs, antialiasing): the
// picture keeps this much on each side.
constexpr qreal kInkMargin = 2;

// `alignment` on the block's own edges whatever the text's direction, which (as for a Text)
// comes from its first strongly directional character.
QTextOption textOption(const QString& text, Qt::Alignment alignment,
                       QTextOption::WrapMode wrap) {
  QTextOption option(alignment | Qt::AlignAbsolute);
  option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  option.setWrapMode(wrap);
  option.setUseDesignMetrics(true);
  return option;
}

qreal oneLineWidth(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  return layOutTextLine(layout, std::numeric_limits<int>::max(), Qt::AlignLeft)
      .naturalTextWidth();
}

// `text` cut at a character's end and closed by an ellipsis, as long as it fits in `width`;
// the ellipsis alone when nothing more does.
QString elide(const QString& text, const QFont& font, qreal width) {
  std::vector<int> ends;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  for (int at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary())
    ends.push_back(at);
  // The longest cut that fits: widths grow with the cut.
  std::size_t low = 0;
  std::size_t high = ends.size();
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (oneLineWidth(text.left(ends[middle - 1]) + kEllipsis, font) <= width)
      low = middle;
    else
      high = middle - 1;
  }
  return (low == 0 ? QString() : text.left(ends[low - 1])) + kEllipsis;
}

}  // namespace

TextBlock::TextBlock(const QString& text, const QFont& font, qreal width, int maximumLineCount,
                     Qt::Alignment alignment) {
  if (text.isEmpty()) return;
  const bool bounded = width > 0;
  const int allowed = maximumLineCount > 0 ? maximumLineCount : std::numeric_limits<int>::max();
  layout_ = std::make_unique<QTextLayout>(text, font);
  layout_->setCacheEnabled(true);
  layout_->setTextOption(textOption(
      text, alignment, bounded ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap));
  layout_->beginLayout();
  for (;;) {
    QTextLine line = layout_->createLine();
    if (!line.isValid()) break;
    line.setLeadingIncluded(true);
    line.setLineWidth(bounded ? width : std::numeric_limits<int>::max());
    line.setPosition(QPointF(0, height_));
    if (lineCount_ == allowed) {
      // The text goes on past the last line allowed: that line shows its own text and this
      // one's, elided to the width, as Text elides its last line.
      const QTextLine last = layout_->lineAt(lineCount_ - 1);
      const QString ending =
          text.mid(last.textStart(), last.textLength() + line.textLength());
      elided_ = std::make_unique<QTextLayout>(elide(ending, font, width), font);
      elided_->setCacheEnabled(true);
      elided_->setTextOption(textOption(text, alignment, QTextOption::NoWrap));
      elided_->beginLayout();
      QTextLine shown = elided_->createLine();
      shown.setLeadingIncluded(true);
      shown.setLineWidth(width);
      shown.setPosition(QPointF(0, 0));
      elided_->endLayout();
      elidedY_ = last.y();
      break;
    }
    height_ += line.height();
    ++lineCount_;
  }
  layout_->endLayout();
  for (int i = 0; i < lineCount_; ++i)
    naturalWidth_ = std::max(naturalWidth_, shownLine(i).line.naturalTextWidth());
}

TextBlock::ShownLine TextBlock::shownLine(int i) const {
  if (elided_ && i == lineCount_ - 1) return {elided_.get(), elided_->lineAt(0), elidedY_};
  return {layout_.get(), layout_->lineAt(i), 0};
}

QRectF TextBlock::inkRect() const {
  QRectF ink;
  for (int i = 0; i < lineCount_; ++i) {
    const ShownLine shown = shownLine(i);
    ink |= shown.line.naturalTextRect().translated(0, shown.offset);
  }
  return ink;
}

QString TextBlock::shownText() const {
  QStringList lines;
  for (int i = 0; i < lineCount_; ++i) {
    const ShownLine shown = shownLine(i);
    lines << shown.layout->text().mid(shown.line.textStart(), shown.line.textLength());
  }
  return lines.join(u'\n');
}

void TextBlock::draw(QPainter* painter, QPointF origin) const {
  // By glyph runs, as Qt Quick's text nodes draw them: fallback fonts' glyphs land on the
  // same pixels.
  for (int i = 0; i < lineCount_; ++i) {
    const ShownLine shown = shownLine(i);
    for (const QGlyphRun& run : shown.line.glyphRuns())
      painter->drawGlyphRun(origin + QPointF(0, shown.offset), run);
  }
}

TextLines::TextLines(QQuickItem* parent) : PictureItem(parent) {}

template <class T>
void TextLines::changeText(T& field, const T& value) {
  if (field == value) return;
  field = value;
  layOut();
  Q_EMIT textChanged();
}

void TextLines::changeColor(QColor& field, const QColor& value) {
  if (field == value) return;
  field = value;
  picture_ = QImage();
  update();
  Q_EMIT colorChanged();
}

void TextLines::setText(const QString& text) { changeText(text_, text); }
void TextLines::setFont(const QFont& font) { changeText(font_, font); }
void TextLines::setColor(const QColor& color) { changeColor(color_, color); }
void TextLines::setSecondText(const QString& text) { changeText(secondText_, text); }
void TextLines::setSecondFont(const QFont& font) { changeText(secondFont_, font); }
void TextLines::setSecondColor(const QColor& color) { changeColor(secondColor_, color); }
void TextLines::setSpacing(qreal spacing) { changeText(spacing_, spacing); }
void TextLines::setMaximumLineCount(int count) { changeText(maximumLineCount_, count); }
void TextLines::setMirrored(bool mirrored) { changeText(mirrored_, mirrored); }

QString TextLines::shownText() const {
  const QString first = first_.shownText();
  return second_.lineCount() == 0 ? first : first + u'\n' + second_.shownText();
}

void TextLines::componentComplete() {
  PictureItem::componentComplete();
  layOut();
}

void TextLines::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  PictureItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.width() != oldGeometry.width()) layOut();
}

void TextLines::layOut() {
  // Made with all its properties set: a row's item is laid out once.
  if (!isComponentComplete()) return;
  const Qt::Alignment alignment = mirrored_ ? Qt::AlignRight : Qt::AlignLeft;
  first_ = TextBlock(text_, font_, width(), maximumLineCount_, alignment);
  second_ = TextBlock(secondText_, secondFont_, width(), maximumLineCount_, alignment);
  const qreal height =
      first_.height() + (second_.lineCount() > 0 ? spacing_ + second_.height() : 0);
  setImplicitSize(std::max(first_.naturalWidth(), second_.naturalWidth()), height);
  ink_ = inkRect();
  picture_ = QImage();
  update();
  Q_EMIT laidOut();
}

QRectF TextLines::inkRect() const {
  QRectF ink = first_.inkRect();
  if (second_.lineCount() > 0)
    ink |= second_.inkRect().translated(0, first_.height() + spacing_);
  ink.adjust(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin);
  // On whole pixels, so that the glyphs lie where a Text's would.
  return QRectF(QPointF(std::floor(ink.left()), std::floor(ink.top())),
                QPointF(std::ceil(ink.right()), std::ceil(ink.bottom())));
}

QPointF TextLines::pictureOrigin() const { return ink_.topLeft(); }

QImage TextLines::picture(qreal devicePixelRatio) const {
  if (first_.lineCount() == 0 && second_.lineCount() == 0) return {};
  if (!picture_.isNull() && picture_.devicePixelRatio() == devicePixelRatio) return picture_;
  const QRectF ink = ink_;
  QImage image = newPicture(ink.size(), devicePixelRatio);
  QPainter painter(&image);
  painter.setPen(color_);
  first_.draw(&painter, -ink.topLeft());
  painter.setPen(secondColor_);
  second_.draw(&painter, QPointF(0, first_.height() + spacing_) - ink.topLeft());
  painter.end();
  picture_ = image;
  return picture_;
}

}  // namespace qv::screens
