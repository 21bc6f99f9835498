#pragma once
// The file-type badge of a list row: a small raised card outlined in the primary colour with
// the extension in upper case (or the generic word for a file), shrunk until it fits. Every
// badge that looks the same shows one shared picture, so a page of rows lays out no text and
// rasterises no rounded rectangles of its own. Screen readers do not see it: the row reads
// its own name.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>

#include "screens/common/shared_picture.hpp"

namespace qv::screens {

// What a badge shows: `extension` in upper case, else the generic word `fileLabel`.
QString badgeLabel(const QString& extension, const QString& fileLabel);

// The pixel size of `label` as one bold line in `family`: the largest from 20 down to 1 at
// which it fits inside `box`, as Qt Quick's Text lays it out; 1 when none does.
int badgeLabelPixelSize(const QString& label, const QString& family, QSizeF box);

// The base named in full: QML type registration looks it up by that name.
class FileTypeBadge : public qv::screens::PictureItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString extension READ extension WRITE setExtension NOTIFY extensionChanged)
  // The generic word for a file, shown when the extension is empty; the page hands it from
  // its texts so that it follows the language.
  Q_PROPERTY(QString fileLabel READ fileLabel WRITE setFileLabel NOTIFY fileLabelChanged)

 public:
  explicit FileTypeBadge(QQuickItem* parent = nullptr);

  QString extension() const { return extension_; }
  void setExtension(const QString& extension);
  QString fileLabel() const { return fileLabel_; }
  void setFileLabel(const QString& fileLabel);
  // What the badge shows now.
  QString label() const { return look_.label; }

  // The shared picture of the badge as it looks now, its soft edge (below the item) included.
  QImage picture(qreal devicePixelRatio) const override;

  // Everything but the size and scale that changes the pixels; equal looks share a picture.
  struct Look {
    QString label;
    QString family;
    QRgb fill = 0;
    QRgb primary = 0;
    QRgb shadow = 0;
    bool operator==(const Look&) const = default;
    friend size_t qHash(const Look& look, size_t seed = 0) {
      return qHashMulti(seed, look.label, look.family, look.fill, look.primary, look.shadow);
    }
  };
  // The look of a badge of `extension` in the theme as it is now, and its shared picture at
  // `size` (its soft edge below it included).
  static Look lookOf(const QString& extension, const QString& fileLabel);
  static QImage pictureOf(const Look& look, QSizeF size, qreal devicePixelRatio);

 Q_SIGNALS:
  void extensionChanged();
  void fileLabelChanged();

 private:
  // Takes the label and the theme's colours and font; repaints when they changed.
  void refreshLook();

  QString extension_;
  QString fileLabel_;
  Look look_;
};

}  // namespace qv::screens
