/*
 * Turns the theme's inputs into the colours, fonts and measures that QML reads. The input setters
 * and the language listener end in `rebuild()`, which works out a whole new theme and drops it if
 * it equals the one in force. Otherwise `current_` becomes the new theme at once, while `shown_`
 * moves to it from the colours on screen, driven by `change_` through `showChangeAt()`. Colour
 * getters read `shown_`; brightness and font family read `current_`. Accent requests take a
 * separate path: they go to the writer one at a time and do not touch the theme themselves.
 */
#include "shell/theme/theme.hpp"

#include <QtQml/qqml.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>
#include <QVariantList>
#include <cmath>

namespace qv::theme {
namespace {

constexpr qreal kMutedOnSurfaceAlpha = 0.5;
// A new theme (mode, accent, platform brightness) fades in rather than jumping.
constexpr int kThemeChangeMs = 200;
// A platform window colour darker than this lightness (0-255) counts as a dark platform.
constexpr int kDarkWindowLightness = 128;

// The QPointer empties itself when the application object deletes the theme, so `instance()` finds
// null rather than a dangling pointer.
QPointer<Theme>& processTheme() {
  static QPointer<Theme> theme;
  return theme;
}

// Without a GUI application there is no palette to ask, and the platform counts as light. A
// lightness of 127 is dark, 128 is light.
bool platformIsDark() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < kDarkWindowLightness;
}

QVariantMap insetsMap(const Insets& insets) {
  return {{"left", insets.left},
          {"top", insets.top},
          {"right", insets.right},
          {"bottom", insets.bottom}};
}

// Blends the four 8-bit channels separately. For `t` from 0 to 1 each result stays within 0-255,
// so none spills into its neighbour; 0 gives exactly `from` and 1 exactly `to`. Half of the way
// from 0 to 255 is 127.5, rounded to 128.
Argb lerpArgb(Argb from, Argb to, double t) {
  auto channel = [&](int shift) {
    const double a = (from >> shift) & 0xFFu;
    const double b = (to >> shift) & 0xFFu;
    return static_cast<Argb>(std::lround(a + (b - a) * t)) << shift;
  };
  return channel(24) | channel(16) | channel(8) | channel(0);
}

// `to` with its colours `t` of the way from `from`'s.
ThemeData blendThemes(const ThemeData& from, const ThemeData& to, double t) {
  // Starting from a copy of `to` means that whatever is not blended below, such as the font
  // family, the brightness and the button overlays, switches at once. A new colour in ThemeData
  // has to be added here or it will jump.
  ThemeData blended = to;
#define QV_BLEND_ROLE(name, palette, light, dark) \
  blended.scheme.name = lerpArgb(from.scheme.name, to.scheme.name, t);
  QV_SCHEME_ROLES(QV_BLEND_ROLE)
#undef QV_BLEND_ROLE
  blended.raisedButton.foreground =
      lerpArgb(from.raisedButton.foreground, to.raisedButton.foreground, t);
  blended.textButton.foreground = lerpArgb(from.textButton.foreground, to.textButton.foreground, t);
  blended.fabBackground = lerpArgb(from.fabBackground, to.fabBackground, t);
  blended.fabForeground = lerpArgb(from.fabForeground, to.fabForeground, t);
  blended.dialogBackground = lerpArgb(from.dialogBackground, to.dialogBackground, t);
  return blended;
}

}  // namespace

i18n::LocaleListenerHandle localeListenerOnGui(QObject* context, std::function<void()> fn) {
  QPointer<QObject> guarded(context);
  return i18n::addLocaleListener([guarded, fn = std::move(fn)](i18n::AppLocale) {
    // Told on the switching thread: run on the context's.
    if (!guarded) return;
    // Queued even if the switch happens on the context's own thread, so `fn` runs from the event
    // loop after the switching code has moved on.
    QMetaObject::invokeMethod(
        guarded.data(),
        [guarded, fn] {
          if (guarded) fn();
        },
        Qt::QueuedConnection);
  });
}

Theme::Theme(QObject* parent) : QObject(parent), systemDark_(platformIsDark()) {
  change_.setDuration(kThemeChangeMs);
  change_.setEasingCurve(QEasingCurve::Linear);
  change_.setStartValue(0.0);
  change_.setEndValue(1.0);
  connect(&change_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { showChangeAt(value.toDouble()); });
  // The first build fills `current_` and `shown_`, which the getters dereference unchecked. It
  // sends no signal and does not count in `rebuilds_`.
  rebuild();
  localeListener_ = localeListenerOnGui(this, [this] { rebuild(); });
}

Theme::~Theme() = default;

Theme* Theme::instance() {
  QPointer<Theme>& theme = processTheme();
  if (!theme) theme = new Theme(QCoreApplication::instance());
  return theme;
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
  Theme* theme = instance();
  // Every engine shares the one theme; none of them may delete it.
  QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
  return theme;
}

void Theme::setSettings(ThemeMode mode, std::optional<Color> accentColor) {
  // Compared before the member is overwritten. The signal goes out after the rebuild, so a slot
  // already finds the new theme, and it is sent even if the theme came out the same.
  bool accentDiffers = accentColor != accentColor_;
  themeMode_ = mode;
  accentColor_ = accentColor;
  rebuild();
  if (accentDiffers) Q_EMIT accentChanged();
}

void Theme::setPalettePrimary(std::optional<Color> palettePrimary) {
  if (palettePrimary == palettePrimary_) return;
  palettePrimary_ = palettePrimary;
  rebuild();
  Q_EMIT accentChanged();
}

void Theme::setSystemDark(bool dark) {
  // Kept in every mode, though it only has an effect in system mode, so a later switch to that
  // mode finds the latest value. Repeated values are sorted out by `rebuild()`.
  systemDark_ = dark;
  rebuild();
}

void Theme::requestAccent(std::optional<Color> color) {
  if (!accentWriter_) return;
  // The outer optional says whether a request waits, the inner one which colour; an empty `color`
  // is thus a waiting removal, not the absence of a request. If red is being written and green,
  // then blue, are asked for, blue replaces green and is written next.
  wantedAccent_ = color;
  if (!accentWriting_) writeNextAccent();
}

void Theme::writeNextAccent() {
  if (!wantedAccent_) {
    // Cleared before the signal, so that a slot asking for another accent starts a new write at
    // once.
    accentWriting_ = false;
    Q_EMIT accentWritesSettled();
    return;
  }
  std::optional<Color> color = *wantedAccent_;
  // Emptied and marked as writing before the writer is called, because the writer may call back
  // immediately. That nested call must find nothing waiting, or it would write the same colour
  // again.
  wantedAccent_.reset();
  accentWriting_ = true;
  // A write may finish after the theme is gone; the callback then does nothing.
  QPointer<Theme> self(this);
  accentWriter_(color, [self] {
    if (self) self->writeNextAccent();
  });
}

void Theme::rebuild() {
  bool dark = themeMode_ == ThemeMode::dark || (themeMode_ == ThemeMode::system && systemDark_);
  auto next = themeFor(dark ? Brightness::dark : Brightness::light, accentColor_, palettePrimary_);
  if (!current_) {
    current_ = std::move(next);
    shown_ = current_;
    return;
  }
  // Compared by value, and the font before `next` is moved from. A change of font alone also
  // counts as a new theme, so it sends schemeChanged and colorsChanged as well.
  bool same = *next == *current_;
  bool fontDiffers = next->fontFamily != current_->fontFamily;
  if (same) return;
  // A change that comes while one runs starts from the colours shown now.
  changeFrom_ = shown_;
  current_ = std::move(next);
  ++rebuilds_;
  // Starting a running animation has no effect, so it is stopped first to make the new change last
  // its full time. Showing step 0 before the signals lets slots read the new brightness together
  // with the old colours, from which the fade then begins.
  change_.stop();
  showChangeAt(0);
  Q_EMIT schemeChanged();
  if (fontDiffers) Q_EMIT fontChanged();
  change_.start();
}

void Theme::showChangeAt(double progress) {
  // At the end `shown_` is the very object in `current_`, not a blend, and the old theme is let
  // go. The same branch serves a value that arrives when no change is under way.
  if (!changeFrom_ || progress >= 1) {
    shown_ = current_;
    changeFrom_.reset();
  } else {
    shown_ = std::make_shared<const ThemeData>(blendThemes(*changeFrom_, *current_, progress));
  }
  Q_EMIT colorsChanged();
}

QColor Theme::mutedOnSurface() const {
  // The namespace is spelled out because the member `withAlpha`, which takes a QColor, would
  // otherwise hide the function meant here.
  return toColor(theme::withAlpha(shown_->scheme.onSurface, kMutedOnSurfaceAlpha));
}

// Sizes are cut to whole pixels, which loses nothing with the present scale. Spacing is in pixels
// and may be negative, as for displayLarge. A QFont has no line height, so that is read through
// `lineHeight()`.
QFont Theme::fontFor(const TextStyleSpec& spec) const {
  QFont font(fontFamily());
  font.setPixelSize(static_cast<int>(spec.size));
  font.setWeight(static_cast<QFont::Weight>(spec.weight));
  font.setLetterSpacing(QFont::AbsoluteSpacing, spec.letterSpacing);
  return font;
}

QFont Theme::cardTitle() const {
  QFont font = headlineSmall();
  font.setWeight(static_cast<QFont::Weight>(kCardTitleWeight));
  return font;
}

TextStyle Theme::bodyTextStyle() const {
  // The factor applies to the font size: 16 * 1.45 = 23.2 pixels, slightly tighter than the 24 of
  // the type scale.
  return {bodyLarge(), onSurfaceVariant(), typescale::bodyLarge.size * kBodyTextLineHeightFactor};
}

QFont Theme::titleSized() const {
  // Takes only the size from title large, 22 pixels; weight and letter spacing stay at the font's
  // defaults.
  QFont font(fontFamily());
  double size = typescale::titleLarge.size > 0 ? typescale::titleLarge.size : kFallbackTitleSize;
  font.setPixelSize(static_cast<int>(size));
  return font;
}

QColor Theme::displayedAccent() const {
  // Worked out from the inputs rather than from `shown_`, so it changes at once instead of fading.
  return toColor(seedColor(accentColor_, palettePrimary_));
}

qreal Theme::lineHeight(const QString& role) const {
// Expands to one comparison per role, so names must match exactly, including case: "bodyLarge"
// gives 24.
#define QV_THEME_LINE_HEIGHT(name, size, line, weight, spacing) \
  if (role == QLatin1String(#name)) return line;
  QV_TYPE_SCALE(QV_THEME_LINE_HEIGHT)
#undef QV_THEME_LINE_HEIGHT
  return 0;
}

QVariantMap Theme::contentBounds(qreal availableWidth, qreal leftInset, qreal rightInset) const {
  ContentBounds bounds(availableWidth, Insets{leftInset, 0, rightInset, 0});
  return {{"contentWidth", bounds.contentWidth},
          {"leftMargin", bounds.leftMargin},
          {"rightMargin", bounds.rightMargin}};
}

QVariantMap Theme::pageContentPadding(const QVariantMap& bounds, qreal extra, qreal minSide,
                                      qreal top, qreal bottom) const {
  ContentBounds value;
  // A key missing from the map reads as 0.
  value.contentWidth = bounds.value("contentWidth").toDouble();
  value.leftMargin = bounds.value("leftMargin").toDouble();
  value.rightMargin = bounds.value("rightMargin").toDouble();
  return insetsMap(theme::pageContentPadding(value, extra, minSide, top, bottom));
}

BottomBarMetrics Theme::bottomBar(qreal keyboardInset, qreal bottomInset, qreal textScale) const {
  QFont font = titleSized();
  // A pixel size must be above 0, hence the lower limit of 1. A scale of 1.5 gives 33 pixels, a
  // scale of 0 gives 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * textScale))));
  // One line of "Ag": the line's height, which holds every ascender and descender.
  return BottomBarMetrics::compute(QFontMetricsF(font).height(), keyboardInset, bottomInset);
}

QVariantMap Theme::bottomBarMetrics(qreal keyboardInset, qreal bottomInset, qreal textScale) const {
  BottomBarMetrics metrics = bottomBar(keyboardInset, bottomInset, textScale);
  return {{"barHeight", metrics.barHeight}, {"bottomPadding", metrics.bottomPadding}};
}

QVariantMap Theme::backgroundGradient(qreal width, qreal height, bool rightToLeft) const {
  // Uses the colours shown, so a call during a change gives a gradient that is itself part of the
  // way.
  BackgroundGradient gradient =
      theme::backgroundGradient(shown_->scheme, width, height, rightToLeft);
  QVariantList stops;
  for (const GradientStop& stop : gradient.stops) {
    stops.append(QVariantMap{{"position", stop.position}, {"color", toColor(stop.color)}});
  }
  return {{"x1", gradient.x1},
          {"y1", gradient.y1},
          {"x2", gradient.x2},
          {"y2", gradient.y2},
          {"stops", stops}};
}

QColor Theme::withAlpha(const QColor& color, qreal alpha) const {
  QColor result = color;
  // Replaces the colour's own alpha rather than multiplying it; values outside 0-1 are brought to
  // the nearer end.
  result.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return result;
}

QColor Theme::blend(const QColor& over, const QColor& under) const {
  return toColor(alphaBlend(over.rgba(), under.rgba()));
}

}  // namespace qv::theme
