/*
 * Turns an entry's properties and the theme into a Look, and paints that look as one picture
 * shared by equal icons. A property or theme change rebuilds the look, and only a look that
 * differs asks for a repaint. Painting then takes the picture from a cache, which calls
 * drawPicture for a look it lacks. The layout in partsOf serves both the drawing and the stored
 * origin, so the picture and its place in the item agree.
 */
#include "screens/common/entry_icon.hpp"

#include <QPainter>
#include <QSizeF>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "shell/theme/theme.hpp"

namespace qv::screens {
namespace {

constexpr qreal kSide = 40;
constexpr int kGlyphPixelSize = 40;
constexpr int kMarkPixelSize = 18;
// The mark reaches this far past the icon's bottom trailing corner.
constexpr qreal kMarkOverhang = 5;
// Distinct pictures kept: a folder's kinds of entries in their download states, in one theme.
constexpr std::size_t kPictureCacheSize = 128;

using Key = PictureKey<EntryIcon::Look>;

struct Part {
  enum class Kind { glyph, badge, mark };
  Kind kind;
  QPointF at;  // the part's top left corner in the icon
  QSizeF size;
};

// Where the glyph or the badge lies, and the mark: the glyph centred on whole pixels as a
// centred item is placed, the mark on the corner.
std::vector<Part> partsOf(const EntryIcon::Look& look) {
  // The order is the painting order: the mark comes last and so lies over the glyph or badge.
  std::vector<Part> parts;
  if (!look.glyph.glyph.isEmpty()) {
    const QSizeF size = GlyphIcon::sizeOf(look.glyph);
    parts.push_back({Part::Kind::glyph,
                     QPointF(std::round((kSide - size.width()) / 2),
                             std::round((kSide - size.height()) / 2)),
                     size});
  } else {
    parts.push_back({Part::Kind::badge, QPointF(0, 0), QSizeF(kSide, kSide)});
  }
  if (!look.mark.glyph.isEmpty()) {
    const QSizeF size = GlyphIcon::sizeOf(look.mark);
    // A mark 20 wide starts at 40 - 20 + 5 = 25 and ends at 45, five past the icon's edge.
    parts.push_back({Part::Kind::mark,
                     QPointF(kSide - size.width() + kMarkOverhang,
                             kSide - size.height() + kMarkOverhang),
                     size});
  }
  return parts;
}

// The picture's top left corner in the icon: the mark may reach past it.
QPointF originOf(const std::vector<Part>& parts) {
  // Starting from zero keeps the origin from ever being positive. A glyph 43 wide lies at
  // round(-1.5) = -2, which makes the origin's x -2.
  QPointF origin(0, 0);
  for (const Part& part : parts) {
    origin.setX(std::min(origin.x(), std::floor(part.at.x())));
    origin.setY(std::min(origin.y(), std::floor(part.at.y())));
  }
  return origin;
}

QImage drawPicture(const Key& key) {
  // The part pictures are collected first, because the shared picture can only be created once its
  // full extent is known.
  std::vector<std::pair<QPointF, QImage>> drawn;
  const std::vector<Part> parts = partsOf(key.look);
  const QPointF origin = originOf(parts);
  QSizeF extent;
  for (const Part& part : parts) {
    QImage image =
        part.kind == Part::Kind::badge ? FileTypeBadge::pictureOf(key.look.badge, part.size, key.scale)
        : part.kind == Part::Kind::glyph ? GlyphIcon::pictureOf(key.look.glyph, part.size, key.scale)
                                         : GlyphIcon::pictureOf(key.look.mark, part.size, key.scale);
    if (image.isNull()) continue;
    // From icon coordinates to picture coordinates, where the origin is (0, 0).
    const QPointF at = part.at - origin;
    // Measured from the image rather than from part.size: a badge's image is one pixel taller than
    // the 40 asked for, to hold its soft edge.
    extent = extent.expandedTo(QSizeF(at.x(), at.y()) + image.deviceIndependentSize());
    drawn.emplace_back(at, std::move(image));
  }
  if (drawn.empty()) return {};
  QImage picture = newPicture(extent, key.scale);
  QPainter painter(&picture);
  for (const auto& [at, image] : drawn) painter.drawImage(at, image);
  return picture;
}

// One cache for all icons. Colours are part of the look, so a theme change leads to new keys and
// never to a picture in the old colours.
PictureCache<Key>& pictures() {
  static PictureCache<Key> cache(kPictureCacheSize);
  return cache;
}

}  // namespace

EntryIcon::EntryIcon(QQuickItem* parent) : PictureItem(parent) {
  setImplicitSize(kSide, kSide);
  auto* theme = theme::Theme::instance();
  connect(theme, &theme::Theme::colorsChanged, this, &EntryIcon::refreshLook);
  // The font matters because the badge's label is set in the theme's family.
  connect(theme, &theme::Theme::fontChanged, this, &EntryIcon::refreshLook);
  refreshLook();
}

// The field is stored first because refreshLook reads it, and the signal comes last so that
// handlers see the new look. It is emitted even when the look stays equal, as when the extension
// changes under a folder glyph, since the property did change.
template <class T>
void EntryIcon::change(T& field, const T& value) {
  if (field == value) return;
  field = value;
  refreshLook();
  Q_EMIT lookChanged();
}

void EntryIcon::setFamily(const QString& family) { change(family_, family); }
void EntryIcon::setGlyph(const QString& glyph) { change(glyph_, glyph); }
void EntryIcon::setExtension(const QString& extension) { change(extension_, extension); }
void EntryIcon::setFileLabel(const QString& fileLabel) { change(fileLabel_, fileLabel); }
void EntryIcon::setMarkGlyph(const QString& glyph) { change(markGlyph_, glyph); }
void EntryIcon::setMarkFailed(bool failed) { change(markFailed_, failed); }
// Kept out of the look: hiding and showing again only repaints, with look and origin left as they
// were.
void EntryIcon::setBlank(bool blank) {
  if (blank == blank_) return;
  blank_ = blank;
  update();
  Q_EMIT lookChanged();
}

void EntryIcon::refreshLook() {
  const auto* theme = theme::Theme::instance();
  Look look;
  // Only what is visible enters the look, so folders with different extensions or labels still
  // share one picture.
  if (!glyph_.isEmpty()) {
    look.glyph = {glyph_, family_, kGlyphPixelSize, theme->primary().rgba()};
  } else {
    look.badge = FileTypeBadge::lookOf(extension_, fileLabel_);
  }
  if (!markGlyph_.isEmpty()) {
    look.mark = {markGlyph_, family_, kMarkPixelSize,
                 (markFailed_ ? theme->error() : theme->primary()).rgba(),
                 theme->surface().rgba()};
  }
  if (look == look_) return;
  look_ = std::move(look);
  // Must follow each change of look_, or the picture would be placed by the previous look's
  // overhang.
  origin_ = originOf(partsOf(look_));
  update();
}

QPointF EntryIcon::pictureOrigin() const { return origin_; }

QImage EntryIcon::picture(qreal devicePixelRatio) const {
  if (blank_) return {};
  return pictures().get({look_, QSizeF(kSide, kSide), devicePixelRatio}, drawPicture);
}

}  // namespace qv::screens
