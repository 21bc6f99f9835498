/*
 * Turns picks from the swatches, shades, wheel, hex text and dynamic toggle into accent requests,
 * and derives from the resulting accent what the dialog shows. All picks pass through choose(),
 * which records the pending choice, refreshes the view and then asks the theme to store it. The
 * theme's signals lead back to refresh(), and once the writes settle the pending choice is dropped
 * so the theme's own accent shows again. refresh() is the one place that brings shown colour,
 * selected swatch and wheel position into line before it emits colorChanged.
 */
#include "shell/theme/accent_color_dialog_model.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

#include "shell/theme/material_swatches.hpp"
#include "translations/translations.hpp"

namespace qv::theme {
namespace {

constexpr int kHexDigits = 6;
constexpr int kHexBase = 16;

// What the dialog shows, by the text key it reads.
constexpr std::pair<const char*, const char*> kTextKeys[] = {
    {"swatches", "settings.palette"},  {"wheel", "settings.custom"},
    {"copy", "common.copy"},           {"dynamicColor", "settings.dynamicColor"},
    {"cancel", "common.cancel"},       {"confirm", "common.confirm"},
    {"title", "settings.accentColor"},
};

// Alpha is masked off and short values are padded with zeros: 0xFF00000A gives "00000A".
QString hexOf(QRgb color) {
  return QStringLiteral("%1")
      .arg(color & 0xFFFFFFu, kHexDigits, kHexBase, QLatin1Char('0'))
      .toUpper();
}

// A colour for a cell of the picker; its hex code is also its accessible name.
QVariantMap colorEntry(QRgb color) {
  return {{"color", QColor::fromRgba(color)}, {"hex", hexOf(color)}};
}

// An unknown key gives an empty string. The length is passed along because a string_view need not
// end in a null character.
QString textOf(const i18n::Translations& root, const char* key) {
  auto id = i18n::keyIdOf(key);
  if (!id) return {};
  std::string_view text = root.text(*id);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Surrounding blanks are ignored and the result is made opaque: " #4e62c4 " gives 0xFF4E62C4,
// while "#FFF" is refused. The pattern admits exactly six hex digits, so toUInt() cannot fail.
std::optional<Color> parseHex(const QString& text) {
  static const QRegularExpression kHex(QStringLiteral("^#?([0-9A-Fa-f]{6})$"));
  auto match = kHex.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  return Color{0xFF000000u | match.captured(1).toUInt(nullptr, kHexBase)};
}

// Accepts -1 for "no swatch", but any other index must be within kAccentSwatches. The comparison
// includes alpha.
bool swatchHolds(int index, QRgb color) {
  if (index < 0) return false;
  const Swatch& swatch = kAccentSwatches[static_cast<std::size_t>(index)];
  if (swatch.color == color) return true;
  return hasShades(swatch) &&
         std::find(swatch.shades.begin(), swatch.shades.end(), color) != swatch.shades.end();
}

// When several swatches hold the colour, the first one wins; -1 means none does.
int swatchHolding(QRgb color) {
  for (std::size_t i = 0; i < kAccentSwatches.size(); ++i) {
    if (swatchHolds(static_cast<int>(i), color)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

AccentColorDialogModel::AccentColorDialogModel(QObject* parent)
    : AccentColorDialogModel(Theme::instance(), parent) {}

AccentColorDialogModel::AccentColorDialogModel(Theme* theme, QObject* parent)
    : QObject(parent), theme_(theme) {
  connect(theme, &Theme::accentChanged, this, &AccentColorDialogModel::refresh);
  connect(theme, &Theme::accentWritesSettled, this, [this] {
    pendingChoice_.reset();
    refresh();
  });
  localeListener_ = localeListenerOnGui(this, [this] { retranslate(); });
  retranslate();
  start();
}

// Zero has no alpha and so differs from any opaque accent, which keeps refresh() from returning
// early on an unchanged colour.
void AccentColorDialogModel::start() {
  openingColor_ = theme_ ? theme_->accentColor() : std::nullopt;
  pendingChoice_.reset();
  shown_ = 0;
  refresh();
}

// The outer optional says whether a choice is pending, the inner one whether that choice is a
// colour. A pending "no accent" therefore overrides a stored accent instead of falling through to
// it.
std::optional<Color> AccentColorDialogModel::effectiveAccent() const {
  if (pendingChoice_) return *pendingChoice_;
  return theme_ ? theme_->accentColor() : std::nullopt;
}

QColor AccentColorDialogModel::color() const {
  return QColor::fromRgba(shown_);
}

QString AccentColorDialogModel::hexText() const {
  return hexOf(shown_);
}

bool AccentColorDialogModel::dynamicColor() const {
  return !effectiveAccent().has_value();
}

void AccentColorDialogModel::setMode(Mode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  Q_EMIT modeChanged();
}

QVariantList AccentColorDialogModel::swatches() const {
  QVariantList list;
  for (const Swatch& swatch : kAccentSwatches) list.append(colorEntry(swatch.color));
  return list;
}

QVariantList AccentColorDialogModel::shades() const {
  QVariantList list;
  if (selectedSwatch_ < 0) return list;
  const Swatch& swatch = kAccentSwatches[static_cast<std::size_t>(selectedSwatch_)];
  if (!hasShades(swatch)) return list;
  for (auto shade : swatch.shades) list.append(colorEntry(shade));
  return list;
}

int AccentColorDialogModel::selectedShade() const {
  if (selectedSwatch_ < 0) return -1;
  const Swatch& swatch = kAccentSwatches[static_cast<std::size_t>(selectedSwatch_)];
  if (!hasShades(swatch)) return -1;
  auto found = std::find(swatch.shades.begin(), swatch.shades.end(), shown_);
  return found == swatch.shades.end() ? -1 : static_cast<int>(found - swatch.shades.begin());
}

void AccentColorDialogModel::chooseSwatch(int index) {
  if (index < 0 || index >= static_cast<int>(kAccentSwatches.size())) return;
  // Set before choose(), so that refresh() keeps this swatch even if an earlier one holds the same
  // colour.
  selectedSwatch_ = index;
  choose(Color{kAccentSwatches[static_cast<std::size_t>(index)].color});
}

void AccentColorDialogModel::chooseShade(int index) {
  if (selectedSwatch_ < 0 || index < 0 || index >= static_cast<int>(kShadeCount)) return;
  const Swatch& swatch = kAccentSwatches[static_cast<std::size_t>(selectedSwatch_)];
  if (!hasShades(swatch)) return;
  choose(Color{swatch.shades[static_cast<std::size_t>(index)]});
}

void AccentColorDialogModel::chooseWheel(qreal hue, qreal saturation, qreal value) {
  // The wheel keeps its own hue and saturation: a grey or black has none to derive them from.
  wheelHue_ = std::clamp(hue, 0.0, 1.0);
  wheelSaturation_ = std::clamp(saturation, 0.0, 1.0);
  wheelValue_ = std::clamp(value, 0.0, 1.0);
  QColor picked =
      QColor::fromHsvF(static_cast<float>(wheelHue_), static_cast<float>(wheelSaturation_),
                       static_cast<float>(wheelValue_));
  choose(Color{picked.rgba() | 0xFF000000u});
}

bool AccentColorDialogModel::chooseHex(const QString& text) {
  auto color = parseHex(text);
  if (!color) return false;
  choose(color);
  return true;
}

void AccentColorDialogModel::copyHex() const {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(hexText());
}

bool AccentColorDialogModel::pasteHex() {
  auto* clipboard = QGuiApplication::clipboard();
  return clipboard && chooseHex(clipboard->text());
}

void AccentColorDialogModel::toggleDynamic() {
  // Decides by the effective accent, so a second toggle during a running write reverses the first
  // one instead of repeating it.
  if (effectiveAccent()) {
    choose(std::nullopt);
  } else {
    choose(Color{kDefaultAccentColor});
  }
}

void AccentColorDialogModel::cancel() {
  // The opening colour may be empty, which returns the dialog to the dynamic colour.
  choose(openingColor_);
}

void AccentColorDialogModel::choose(std::optional<Color> color) {
  if (!theme_) return;
  // Recorded before the request, so the dialog shows the new colour at once and an accentChanged
  // arriving during the write does not bring back the older accent.
  pendingChoice_ = color;
  refresh();
  theme_->requestAccent(color);
  // Without a running write (no writer) nothing is pending any more.
  if (!theme_->accentWritePending()) {
    pendingChoice_.reset();
    refresh();
  }
}

void AccentColorDialogModel::refresh() {
  if (!theme_) return;
  std::optional<Color> accent = effectiveAccent();
  QRgb shown = accent ? accent->argb : seedColor(std::nullopt, theme_->palettePrimary());
  bool dynamic = !accent.has_value();
  // The flag is compared too, because the colour alone can stay the same: with 0xFF4E62C4 stored
  // and no platform colour, removing the accent falls back to that very default, yet dynamicColor
  // has changed.
  if (shown == shown_ && dynamic == shownDynamic_) return;
  shown_ = shown;
  shownDynamic_ = dynamic;
  // The current swatch stays selected as long as it holds the colour, so picking one of its shades
  // does not jump to another swatch.
  if (!swatchHolds(selectedSwatch_, shown)) selectedSwatch_ = swatchHolding(shown);
  // Repeats the conversion of chooseWheel(). If the wheel already yields the shown colour its
  // position is left alone: at hue 0.6 and value 0 the colour is black, and deriving the position
  // from black would lose the chosen saturation.
  QColor wheel =
      QColor::fromHsvF(static_cast<float>(wheelHue_), static_cast<float>(wheelSaturation_),
                       static_cast<float>(wheelValue_));
  if ((wheel.rgba() | 0xFF000000u) != shown) {
    QColor color = QColor::fromRgba(shown);
    // A grey keeps the wheel's hue.
    if (color.hsvHueF() >= 0) wheelHue_ = color.hsvHueF();
    wheelSaturation_ = color.hsvSaturationF();
    wheelValue_ = color.valueF();
  }
  Q_EMIT colorChanged();
}

void AccentColorDialogModel::retranslate() {
  auto root = i18n::currentTranslations();
  QVariantMap texts;
  // The first name of each pair must equal the one its getter in the header looks up; otherwise
  // that getter returns an empty string.
  for (const auto& [name, key] : kTextKeys)
    texts.insert(QString::fromLatin1(name), textOf(*root, key));
  if (texts == texts_) return;
  texts_ = std::move(texts);
  Q_EMIT textsChanged();
}

}  // namespace qv::theme
