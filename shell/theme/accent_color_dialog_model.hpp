#pragma once
// The state and rules of the accent colour dialog. Every colour the user touches is asked of
// the theme's accent writer at once (so the application recolours live behind the dialog);
// cancel asks for the colour that was stored when the dialog opened. The colour shown is the
// last one touched while writes are still running, and the stored (or platform, or default)
// accent otherwise. GUI thread only.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "records/settings_state.hpp"
#include "shell/theme/theme.hpp"
#include "translations/locale_state.hpp"

namespace qv::theme {

class AccentColorDialogModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color NOTIFY colorChanged)
  Q_PROPERTY(QString hexText READ hexText NOTIFY colorChanged)
  Q_PROPERTY(bool dynamicColor READ dynamicColor NOTIFY colorChanged)
  Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
  Q_PROPERTY(QVariantList swatches READ swatches CONSTANT)
  Q_PROPERTY(int selectedSwatch READ selectedSwatch NOTIFY colorChanged)
  Q_PROPERTY(QVariantList shades READ shades NOTIFY colorChanged)
  Q_PROPERTY(int selectedShade READ selectedShade NOTIFY colorChanged)
  Q_PROPERTY(qreal wheelHue READ wheelHue NOTIFY colorChanged)
  Q_PROPERTY(qreal wheelSaturation READ wheelSaturation NOTIFY colorChanged)
  Q_PROPERTY(qreal wheelValue READ wheelValue NOTIFY colorChanged)
  Q_PROPERTY(QString swatchesText READ swatchesText NOTIFY textsChanged)
  Q_PROPERTY(QString wheelText READ wheelText NOTIFY textsChanged)
  Q_PROPERTY(QString copyText READ copyText NOTIFY textsChanged)
  Q_PROPERTY(QString dynamicColorText READ dynamicColorText NOTIFY textsChanged)
  Q_PROPERTY(QString cancelText READ cancelText NOTIFY textsChanged)
  Q_PROPERTY(QString confirmText READ confirmText NOTIFY textsChanged)
  // The dialog's accessible name.
  Q_PROPERTY(QString titleText READ titleText NOTIFY textsChanged)

 public:
  enum class Mode { Swatches, Wheel };
  Q_ENUM(Mode)

  // Uses the process-wide theme.
  explicit AccentColorDialogModel(QObject* parent = nullptr);
  AccentColorDialogModel(Theme* theme, QObject* parent = nullptr);

  QColor color() const;
  QString hexText() const;
  bool dynamicColor() const;
  Mode mode() const { return mode_; }
  void setMode(Mode mode);
  QVariantList swatches() const;
  int selectedSwatch() const { return selectedSwatch_; }
  QVariantList shades() const;
  int selectedShade() const;
  qreal wheelHue() const { return wheelHue_; }
  qreal wheelSaturation() const { return wheelSaturation_; }
  qreal wheelValue() const { return wheelValue_; }
  QString swatchesText() const { return texts_.value(QStringLiteral("swatches")).toString(); }
  QString wheelText() const { return texts_.value(QStringLiteral("wheel")).toString(); }
  QString copyText() const { return texts_.value(QStringLiteral("copy")).toString(); }
  QString dynamicColorText() const {
    return texts_.value(QStringLiteral("dynamicColor")).toString();
  }
  QString cancelText() const { return texts_.value(QStringLiteral("cancel")).toString(); }
  QString confirmText() const { return texts_.value(QStringLiteral("confirm")).toString(); }
  QString titleText() const { return texts_.value(QStringLiteral("title")).toString(); }
  std::optional<Color> openingColor() const { return openingColor_; }

  // The dialog opens: the stored accent now is the one cancel puts back.
  Q_INVOKABLE void start();
  // Chooses the swatch's own colour and offers its shades.
  Q_INVOKABLE void chooseSwatch(int index);
  Q_INVOKABLE void chooseShade(int index);
  // A point of the colour wheel: hue 0-1 on the ring, saturation and value 0-1 in the square.
  Q_INVOKABLE void chooseWheel(qreal hue, qreal saturation, qreal value);
  // Six hex digits RRGGBB, with or without a leading '#'; false (and nothing changes) for
  // any other text.
  Q_INVOKABLE bool chooseHex(const QString& text);
  Q_INVOKABLE void copyHex() const;
  Q_INVOKABLE bool pasteHex();
  // Ticked (no accent stored) stores the default accent; otherwise removes the stored one.
  Q_INVOKABLE void toggleDynamic();
  Q_INVOKABLE void cancel();

 Q_SIGNALS:
  void colorChanged();
  void modeChanged();
  void textsChanged();

 private:
  void choose(std::optional<Color> color);
  void refresh();
  void retranslate();
  // The accent as it will be stored once the writes end.
  std::optional<Color> effectiveAccent() const;

  QPointer<Theme> theme_;
  std::optional<Color> openingColor_;
  // The last colour touched, while its write has not ended.
  std::optional<std::optional<Color>> pendingChoice_;
  Mode mode_ = Mode::Swatches;
  int selectedSwatch_ = -1;
  qreal wheelHue_ = 0;
  qreal wheelSaturation_ = 0;
  qreal wheelValue_ = 0;
  QRgb shown_ = 0;
  bool shownDynamic_ = false;
  QVariantMap texts_;
  i18n::LocaleListenerHandle localeListener_;
};

}  // namespace qv::theme
