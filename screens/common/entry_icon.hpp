#pragma once
// The leading icon of an entry's row, 40 by 40: a folder's glyph or a file's type badge, with
// a download's done or failed mark over its bottom trailing corner. Every icon that looks the
// same shows one shared picture, drawn from the glyph and badge pictures: a page of rows makes
// one such item per row instead of an item for each part. Screen readers do not see it: the
// row reads its own name.

#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "screens/common/file_type_badge.hpp"
#include "screens/common/glyph_icon.hpp"
#include "screens/common/shared_picture.hpp"

namespace qv::screens {

// The base named in full: QML type registration looks it up by that name.
class EntryIcon : public qv::screens::PictureItem {
  Q_OBJECT
  QML_ELEMENT
  // The icon font's family, and the glyph of a folder (in the primary colour); a file's badge
  // is shown while it is empty.
  Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY lookChanged)
  Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY lookChanged)
  // The badge's extension, and its generic word for a file without one.
  Q_PROPERTY(QString extension READ extension WRITE setExtension NOTIFY lookChanged)
  Q_PROPERTY(QString fileLabel READ fileLabel WRITE setFileLabel NOTIFY lookChanged)
  // The mark's glyph (none while empty), in the error colour when `markFailed`, else in the
  // primary colour; outlined in the surface colour.
  Q_PROPERTY(QString markGlyph READ markGlyph WRITE setMarkGlyph NOTIFY lookChanged)
  Q_PROPERTY(bool markFailed READ markFailed WRITE setMarkFailed NOTIFY lookChanged)
  // Nothing is drawn (its children, such as a download's ring, still are).
  Q_PROPERTY(bool blank READ blank WRITE setBlank NOTIFY lookChanged)

 public:
  explicit EntryIcon(QQuickItem* parent = nullptr);

  QString family() const { return family_; }
  void setFamily(const QString& family);
  QString glyph() const { return glyph_; }
  void setGlyph(const QString& glyph);
  QString extension() const { return extension_; }
  void setExtension(const QString& extension);
  QString fileLabel() const { return fileLabel_; }
  void setFileLabel(const QString& fileLabel);
  QString markGlyph() const { return markGlyph_; }
  void setMarkGlyph(const QString& glyph);
  bool markFailed() const { return markFailed_; }
  void setMarkFailed(bool failed);
  bool blank() const { return blank_; }
  void setBlank(bool blank);

  // What an icon shows: its parts' looks. Equal looks share a picture.
  struct Look {
    GlyphIcon::Look glyph;  // empty glyph: the badge instead
    FileTypeBadge::Look badge;
    GlyphIcon::Look mark;  // empty glyph: no mark
    bool operator==(const Look&) const = default;
    friend size_t qHash(const Look& look, size_t seed = 0) {
      return qHashMulti(seed, look.glyph, look.badge, look.mark);
    }
  };
  Look look() const { return look_; }

  QImage picture(qreal devicePixelRatio) const override;
  QPointF pictureOrigin() const override;

 Q_SIGNALS:
  void lookChanged();

 private:
  template <class T>
  void change(T& field, const T& value);
  // Takes the parts' looks from the properties and the theme; repaints when they changed.
  void refreshLook();

  QString family_;
  QString glyph_;
  QString extension_;
  QString fileLabel_;
  QString markGlyph_;
  bool markFailed_ = false;
  bool blank_ = false;
  Look look_;
  // Where the picture of `look_` lies in the icon, taken with it.
  QPointF origin_;
};

}  // namespace qv::screens
