#pragma once
// The theme as QML sees it: one process-wide singleton holding the scheme of the brightness
// in force (chosen by the theme mode), the type scale in the language's font, the component
// styles, and the layout metrics as functions. It rebuilds from its inputs (theme mode,
// accent colour, platform palette, platform brightness, language) and tells QML only when
// the result differs, so a language switch that keeps the font repaints nothing. GUI thread
// only.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "records/settings_state.hpp"
#include "shell/theme/layout_metrics.hpp"
#include "shell/theme/text_style.hpp"
#include "shell/theme/text_styles.hpp"
#include "shell/theme/theme_data.hpp"
#include "translations/locale_state.hpp"

class QQmlEngine;
class QJSEngine;

namespace qv::theme {

// Runs `fn` on `context`'s thread after every language switch, while `context` exists.
[[nodiscard]] i18n::LocaleListenerHandle localeListenerOnGui(QObject* context,
                                                             std::function<void()> fn);

class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool dark READ dark NOTIFY schemeChanged)
  Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY fontChanged)
  Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
  Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY colorsChanged)
  Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY colorsChanged)
  Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY colorsChanged)
  Q_PROPERTY(QColor primaryFixed READ primaryFixed NOTIFY colorsChanged)
  Q_PROPERTY(QColor primaryFixedDim READ primaryFixedDim NOTIFY colorsChanged)
  Q_PROPERTY(QColor onPrimaryFixed READ onPrimaryFixed NOTIFY colorsChanged)
  Q_PROPERTY(QColor onPrimaryFixedVariant READ onPrimaryFixedVariant NOTIFY colorsChanged)
  Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY colorsChanged)
  Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY colorsChanged)
  Q_PROPERTY(QColor secondary READ secondary NOTIFY colorsChanged)
  Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY colorsChanged)
  Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY colorsChanged)
  Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY colorsChanged)
  Q_PROPERTY(QColor secondaryFixed READ secondaryFixed NOTIFY colorsChanged)
  Q_PROPERTY(QColor secondaryFixedDim READ secondaryFixedDim NOTIFY colorsChanged)
  Q_PROPERTY(QColor onSecondaryFixed READ onSecondaryFixed NOTIFY colorsChanged)
  Q_PROPERTY(QColor onSecondaryFixedVariant READ onSecondaryFixedVariant NOTIFY colorsChanged)
  Q_PROPERTY(QColor tertiary READ tertiary NOTIFY colorsChanged)
  Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY colorsChanged)
  Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY colorsChanged)
  Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY colorsChanged)
  Q_PROPERTY(QColor tertiaryFixed READ tertiaryFixed NOTIFY colorsChanged)
  Q_PROPERTY(QColor tertiaryFixedDim READ tertiaryFixedDim NOTIFY colorsChanged)
  Q_PROPERTY(QColor onTertiaryFixed READ onTertiaryFixed NOTIFY colorsChanged)
  Q_PROPERTY(QColor onTertiaryFixedVariant READ onTertiaryFixedVariant NOTIFY colorsChanged)
  Q_PROPERTY(QColor error READ error NOTIFY colorsChanged)
  Q_PROPERTY(QColor onError READ onError NOTIFY colorsChanged)
  Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY colorsChanged)
  Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY colorsChanged)
  Q_PROPERTY(QColor background READ background NOTIFY colorsChanged)
  Q_PROPERTY(QColor onBackground READ onBackground NOTIFY colorsChanged)
  Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
  Q_PROPERTY(QColor onSurface READ onSurface NOTIFY colorsChanged)
  Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY colorsChanged)
  Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY colorsChanged)
  Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY colorsChanged)
  Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY colorsChanged)
  Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY colorsChanged)
  Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY colorsChanged)
  Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY colorsChanged)
  Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY colorsChanged)
  Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY colorsChanged)
  Q_PROPERTY(QColor shadow READ shadow NOTIFY colorsChanged)
  Q_PROPERTY(QColor scrim READ scrim NOTIFY colorsChanged)
  Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY colorsChanged)
  Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY colorsChanged)
  Q_PROPERTY(QColor outline READ outline NOTIFY colorsChanged)
  Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY colorsChanged)
  Q_PROPERTY(QColor mutedOnSurface READ mutedOnSurface NOTIFY colorsChanged)
  Q_PROPERTY(QColor tintedSurface READ tintedSurface NOTIFY colorsChanged)
  Q_PROPERTY(QFont displayLarge READ displayLarge NOTIFY fontChanged)
  Q_PROPERTY(QFont displayMedium READ displayMedium NOTIFY fontChanged)
  Q_PROPERTY(QFont displaySmall READ displaySmall NOTIFY fontChanged)
  Q_PROPERTY(QFont headlineLarge READ headlineLarge NOTIFY fontChanged)
  Q_PROPERTY(QFont headlineMedium READ headlineMedium NOTIFY fontChanged)
  Q_PROPERTY(QFont headlineSmall READ headlineSmall NOTIFY fontChanged)
  Q_PROPERTY(QFont titleLarge READ titleLarge NOTIFY fontChanged)
  Q_PROPERTY(QFont titleMedium READ titleMedium NOTIFY fontChanged)
  Q_PROPERTY(QFont titleSmall READ titleSmall NOTIFY fontChanged)
  Q_PROPERTY(QFont bodyLarge READ bodyLarge NOTIFY fontChanged)
  Q_PROPERTY(QFont bodyMedium READ bodyMedium NOTIFY fontChanged)
  Q_PROPERTY(QFont bodySmall READ bodySmall NOTIFY fontChanged)
  Q_PROPERTY(QFont labelLarge READ labelLarge NOTIFY fontChanged)
  Q_PROPERTY(QFont labelMedium READ labelMedium NOTIFY fontChanged)
  Q_PROPERTY(QFont labelSmall READ labelSmall NOTIFY fontChanged)
  Q_PROPERTY(QFont cardTitle READ cardTitle NOTIFY fontChanged)
  // Scheme and font both feed it; a font change always comes with colorsChanged.
  Q_PROPERTY(qv::theme::TextStyle bodyTextStyle READ bodyTextStyle NOTIFY colorsChanged)
  Q_PROPERTY(QFont titleSized READ titleSized NOTIFY fontChanged)
  Q_PROPERTY(qreal buttonPadding READ buttonPadding CONSTANT)
  Q_PROPERTY(QColor raisedButtonForeground READ raisedButtonForeground NOTIFY colorsChanged)
  Q_PROPERTY(qreal raisedButtonHoverOverlay READ raisedButtonHoverOverlay NOTIFY schemeChanged)
  Q_PROPERTY(qreal raisedButtonPressedOverlay READ raisedButtonPressedOverlay NOTIFY schemeChanged)
  Q_PROPERTY(QColor fabBackground READ fabBackground NOTIFY colorsChanged)
  Q_PROPERTY(QColor fabForeground READ fabForeground NOTIFY colorsChanged)
  Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY colorsChanged)
  Q_PROPERTY(qreal maxContentWidth READ maxContentWidth CONSTANT)
  Q_PROPERTY(qreal bottomBarHeight READ bottomBarHeight NOTIFY fontChanged)
  Q_PROPERTY(qreal bottomBarPadding READ bottomBarPadding CONSTANT)
  Q_PROPERTY(bool hasAccentColor READ hasAccentColor NOTIFY accentChanged)
  Q_PROPERTY(QColor displayedAccent READ displayedAccent NOTIFY accentChanged)

 public:
  // Writes the accent preference (none removes it) and calls `done` on the GUI thread
  // once the write has ended, whether it succeeded or not.
  using AccentWriter = std::function<void(std::optional<Color>, std::function<void()> done)>;

  // Not default-constructible on purpose: Qt 6.4 would then make QML's singleton with the
  // constructor instead of `create`, giving QML a theme of its own.
  explicit Theme(QObject* parent);
  ~Theme() override;

  // The process-wide theme, made on first use (on the GUI thread, after the application
  // object) and owned by the application object.
  static Theme* instance();
  static Theme* create(QQmlEngine*, QJSEngine*);

  // ---- inputs ----
  void setSettings(ThemeMode mode, std::optional<Color> accentColor);
  void setPalettePrimary(std::optional<Color> palettePrimary);
  void setSystemDark(bool dark);
  void setAccentWriter(AccentWriter writer) { accentWriter_ = std::move(writer); }
  // Asks for the accent preference to become `color` (none removes it). Writes run one at a
  // time in the order asked; a request made while one runs replaces any other waiting one,
  // so the stored colour always ends as the last one asked for. Without a writer nothing is
  // written.
  void requestAccent(std::optional<Color> color);
  // Whether a write runs or waits; accentWritesSettled follows when none is left.
  bool accentWritePending() const { return accentWriting_; }

  ThemeMode themeMode() const { return themeMode_; }
  std::optional<Color> accentColor() const { return accentColor_; }
  std::optional<Color> palettePrimary() const { return palettePrimary_; }
  // The theme in force; while a change runs, the colours QML reads are on their way to it.
  const ThemeData& data() const { return *current_; }
  // The change from one theme to the next: 200 ms, linear.
  QVariantAnimation& change() { return change_; }
  // How many times QML was told of a new scheme or font.
  int rebuilds() const { return rebuilds_; }

  // ---- what QML reads ----
  bool dark() const { return current_->brightness == Brightness::dark; }
  QString fontFamily() const { return QString::fromStdString(current_->fontFamily); }
#define QV_THEME_ROLE_GETTER(name, palette, light, darkTone) \
  QColor name() const {                                      \
    return toColor(shown_->scheme.name);                     \
  }
  QV_SCHEME_ROLES(QV_THEME_ROLE_GETTER)
#undef QV_THEME_ROLE_GETTER
  QColor mutedOnSurface() const;
  QColor tintedSurface() const {
    return toColor(theme::tintedSurface(shown_->scheme));
  }
#define QV_THEME_FONT_GETTER(role, size, line, weight, spacing) \
  QFont role() const {                                          \
    return fontFor(typescale::role);                            \
  }
  QV_TYPE_SCALE(QV_THEME_FONT_GETTER)
#undef QV_THEME_FONT_GETTER
  QFont cardTitle() const;
  // Body large with a line height of 1.45 in the on-surface-variant colour.
  TextStyle bodyTextStyle() const;
  QFont titleSized() const;
  qreal buttonPadding() const {
    return kButtonPadding;
  }
  QColor raisedButtonForeground() const {
    return toColor(shown_->raisedButton.foreground);
  }
  qreal raisedButtonHoverOverlay() const {
    return shown_->raisedButton.hoverOverlay;
  }
  qreal raisedButtonPressedOverlay() const {
    return shown_->raisedButton.pressedOverlay;
  }
  QColor fabBackground() const {
    return toColor(shown_->fabBackground);
  }
  QColor fabForeground() const {
    return toColor(shown_->fabForeground);
  }
  QColor dialogBackground() const {
    return toColor(shown_->dialogBackground);
  }
  qreal maxContentWidth() const {
    return kMaxContentWidth;
  }
  qreal bottomBarHeight() const {
    return bottomBar(0, 0, 1).barHeight;
  }
  qreal bottomBarPadding() const {
    return kMinBottomPadding;
  }
  bool hasAccentColor() const {
    return accentColor_.has_value();
  }
  // The stored accent, else the platform palette's, else the default one.
  QColor displayedAccent() const;

  // Line height in pixels of a type-scale role ("bodyLarge"); 0 for an unknown role.
  Q_INVOKABLE qreal lineHeight(const QString& role) const;
  // {contentWidth, leftMargin, rightMargin}; an infinite or NaN width gives a column 500 wide.
  Q_INVOKABLE QVariantMap contentBounds(qreal availableWidth, qreal leftInset = 0,
                                        qreal rightInset = 0) const;
  // {left, top, right, bottom} for content bounds as contentBounds gives them.
  Q_INVOKABLE QVariantMap pageContentPadding(const QVariantMap& bounds, qreal extra,
                                             qreal minSide = 0, qreal top = 0,
                                             qreal bottom = 0) const;
  // {barHeight, bottomPadding}.
  Q_INVOKABLE QVariantMap bottomBarMetrics(qreal keyboardInset = 0, qreal bottomInset = 0,
                                           qreal textScale = 1) const;
  // {x1, y1, x2, y2, stops: [{position, color}]} for a box of that size.
  Q_INVOKABLE QVariantMap backgroundGradient(qreal width, qreal height, bool rightToLeft) const;
  Q_INVOKABLE QColor withAlpha(const QColor& color, qreal alpha) const;
  // `over` composited onto `under` by `over`'s alpha (opaque result).
  Q_INVOKABLE QColor blend(const QColor& over, const QColor& under) const;

  BottomBarMetrics bottomBar(qreal keyboardInset, qreal bottomInset, qreal textScale) const;
  static QColor toColor(Argb argb) {
    return QColor::fromRgba(argb);
  }

 Q_SIGNALS:
  // The theme in force changed (once per change).
  void schemeChanged();
  // The colours shown changed: at the start of a change and on each of its frames.
  void colorsChanged();
  void fontChanged();
  void accentChanged();
  void accentWritesSettled();

 private:
  void rebuild();
  void showChangeAt(double progress);
  void writeNextAccent();
  QFont fontFor(const TextStyleSpec& spec) const;

  ThemeMode themeMode_ = ThemeMode::system;
  std::optional<Color> accentColor_;
  std::optional<Color> palettePrimary_;
  bool systemDark_ = false;
  std::shared_ptr<const ThemeData> current_;
  // What QML reads: current_, or a blend on the way to it while a change runs.
  std::shared_ptr<const ThemeData> shown_;
  std::shared_ptr<const ThemeData> changeFrom_;
  QVariantAnimation change_;
  int rebuilds_ = 0;
  AccentWriter accentWriter_;
  bool accentWriting_ = false;
  std::optional<std::optional<Color>> wantedAccent_;
  i18n::LocaleListenerHandle localeListener_;
};

}  // namespace qv::theme
