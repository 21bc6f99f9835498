/*
 * Turns taps and dialog results into calls on the settings core, and the core's snapshot into
 * values QML can bind to. Getters read through state(), so they work with no core attached, while
 * methods that change something do nothing without one. Answers come back through callbacks that
 * hold a guarded pointer to the model, and surface as snack signals. Name and network changes
 * share apply(), whose applying_ flag lets one run at a time. Clearing the history takes two
 * calls, with the confirmation signal between them.
 */
#include "screens/settings/settings_page_model.hpp"

#include <QTimer>

#include "records/native_services.hpp"
#include "screens/common/clear_history.hpp"
#include "screens/common/hand_core.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

// The wait before the window frame follows a new theme (its colours settle first).
constexpr int kThemeFrameDelayMs = 500;

// A key missing from the form gives an invalid QVariant, which converts to an empty string here
// and to false in flagOf(), so an absent field acts like a blank one.
std::string textOf(const QVariantMap& form, const char* key) {
  return form.value(QString::fromLatin1(key)).toString().toStdString();
}

bool flagOf(const QVariantMap& form, const char* key) {
  return form.value(QString::fromLatin1(key)).toBool();
}

}  // namespace

SettingsPageModel::SettingsPageModel() : SettingsPageModel(nullptr) {}

SettingsPageModel::SettingsPageModel(SettingsCore* core, QObject* parent) : QObject(parent) {
  handCoreTo(this, core_, core, &SettingsPageModel::changed);
}

void SettingsPageModel::setCore(SettingsCore* core) {
  // Unlike the constructor, this announces the new core, but only when handCoreTo() returns true.
  if (handCoreTo(this, core_, core, &SettingsPageModel::changed)) Q_EMIT coreChanged();
}

const SettingsSnapshot& SettingsPageModel::state() const {
  // Used while core_ is null, which the QPointer also becomes once the core is destroyed. It is
  // static because callers receive a reference that must outlive this call.
  static const SettingsSnapshot empty;
  return core_ ? core_->snapshot() : empty;
}

bool SettingsPageModel::desktop() const {
  return isDesktop();
}

QString SettingsPageModel::languageName() const {
  const auto& locale = settings().locale;
  if (!locale) return {};
  return QString::fromStdString(i18n::localeNativeName(*locale));
}

QString SettingsPageModel::languageTag() const {
  const auto& locale = settings().locale;
  if (!locale) return {};
  // The length is passed along so that the conversion does not rely on a terminating null.
  return QString::fromUtf8(i18n::languageTag(*locale).data(),
                           static_cast<qsizetype>(i18n::languageTag(*locale).size()));
}

QVariantList SettingsPageModel::languages() const {
  i18n::loadAllLocales();
  QVariantList list;
  for (const auto locale : i18n::kAllLocales) {
    const auto tag = i18n::languageTag(locale);
    const auto code = i18n::languageCode(locale);
    list.append(QVariantMap{
        {QStringLiteral("tag"), QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size()))},
        {QStringLiteral("name"), QString::fromStdString(i18n::localeNativeName(locale))},
        {QStringLiteral("code"),
         QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())).toUpper()}});
  }
  return list;
}

void SettingsPageModel::chooseLanguage(const QString& tag) {
  if (!core_) return;
  std::optional<i18n::AppLocale> locale;
  if (!tag.isEmpty()) {
    locale = localeFromLanguageTag(tag.toStdString());
    // An unknown tag must stop here: passing the empty optional on would mean "follow the device"
    // and overwrite the stored choice.
    if (!locale) return;
  }
  core_->setLocale(locale, showFailure());
}

void SettingsPageModel::exportLanguage() {
  if (!core_) return;
  const auto locale = exportedLocale(settings().locale, i18n::currentLocale());
  core_->exportLanguageFile(locale, showFailure());
}

QString SettingsPageModel::accentKind() const {
  const auto& color = settings().primaryColor;
  if (!color) return QStringLiteral("dynamic");
  // Only the colour value is compared, so a user who picks the first-run colour by hand also gets
  // "default".
  return color->argb == kFirstRunPrimaryColor ? QStringLiteral("default")
                                              : QStringLiteral("custom");
}

Done SettingsPageModel::showFailure() {
  // The model may be destroyed before the core answers; the QPointer is then null and the failure
  // is dropped instead of reaching a dead object.
  QPointer<SettingsPageModel> self(this);
  return [self](Failure failure) {
    if (self && failure) Q_EMIT self->errorSnackRequested(*failure);
  };
}

void SettingsPageModel::setSwitch(Switch which, bool value) {
  // The cast is sound because each Switch enumerator takes its number from the SettingSwitch of
  // the same meaning; a new switch has to be added to both enums.
  if (core_) core_->setSwitch(static_cast<SettingSwitch>(which), value, showFailure());
}

void SettingsPageModel::submitDeviceName(const QString& entered) {
  if (!core_) return;
  const auto name =
      deviceNameToApply(entered.toStdString(), settings().deviceName, state().serverRunning);
  // No name means there is nothing to do: the entry was blank, or it equals the current name while
  // the server already runs.
  if (!name) return;
  apply({.alias = *name, .network = std::nullopt});
}

void SettingsPageModel::submitHistoryDepth(const QString& entered) {
  if (!core_) return;
  const auto depth = historyDepthFromText(entered.toStdString());
  if (depth) core_->setHistoryDepth(*depth, showFailure());
}

void SettingsPageModel::chooseThemeMode(int mode) {
  // QML passes a plain int, so the range is checked before the cast; this relies on
  // ThemeMode::dark being the highest value.
  if (!core_ || mode < 0 || mode > static_cast<int>(ThemeMode::dark)) return;
  QPointer<SettingsPageModel> self(this);
  core_->setThemeMode(static_cast<ThemeMode>(mode), [self](Failure failure) {
    if (!self) return;
    if (failure) {
      Q_EMIT self->errorSnackRequested(*failure);
      return;
    }
    // The model is the timer's context object, so destroying it during the wait cancels the shot.
    // A failed change returns above and never asks the frame to follow.
    QTimer::singleShot(kThemeFrameDelayMs, self.data(), [self] {
      if (self) Q_EMIT self->themeApplied();
    });
  });
}

void SettingsPageModel::advanceThemeMode() {
  chooseThemeMode(static_cast<int>(nextThemeMode(settings().themeMode)));
}

void SettingsPageModel::setAutostart(bool value) {
  if (!core_) return;
  QPointer<SettingsPageModel> self(this);
  // False means that the autostart entry could not be brought in line. The stored value stays, so
  // the row can show the new choice even though this error appears.
  core_->setAutostart(value, [self](bool applied) {
    if (self && !applied) {
      Q_EMIT self->errorSnackRequested(
          QString::fromStdString(std::string(i18n::t().settings.autostartFailed())));
    }
  });
}

void SettingsPageModel::clearHistory() {
  // An empty history raises no question. This method only asks; the deletion is left to
  // confirmClearHistory().
  if (!core_ || state().historyEmpty) return;
  const auto texts = clearHistoryTexts(std::nullopt);
  Q_EMIT confirmRequested(texts.title, texts.message);
}

void SettingsPageModel::confirmClearHistory(bool yes) {
  // The history may have emptied while the question was open: nothing to clear, nothing to say.
  if (!yes || !core_ || state().historyEmpty) return;
  QPointer<SettingsPageModel> self(this);
  core_->clearHistory([self](Failure failure) {
    if (!self) return;
    if (failure) {
      Q_EMIT self->errorSnackRequested(*failure);
      return;
    }
    Q_EMIT self->snackRequested(clearHistoryTexts(std::nullopt).notice);
  });
}

QVariantMap SettingsPageModel::networkForm() const {
  const auto& s = settings();
  // The port travels as text because the dialog edits it as text. These keys must match the ones
  // saveNetwork() reads, or a field would silently come back blank.
  return {{QStringLiteral("port"), QString::number(s.port)},
          {QStringLiteral("multicast"), QString::fromStdString(multicastText(s))},
          {QStringLiteral("range"), QString::fromStdString(s.scanIpRange.value_or(""))},
          {QStringLiteral("multicastScan"), s.multicastScan},
          {QStringLiteral("mdnsScan"), s.mdnsScan},
          {QStringLiteral("fullNetScan"), s.fullNetScan}};
}

QString SettingsPageModel::saveNetwork(const QVariantMap& form) {
  // Checked before parsing, so even an invalid form gets an empty answer while a change is
  // running.
  if (!core_ || applying_) return {};
  const auto parsed = parseNetworkForm({.portText = textOf(form, "port"),
                                        .multicastText = textOf(form, "multicast"),
                                        .rangeText = textOf(form, "range"),
                                        .multicastScan = flagOf(form, "multicastScan"),
                                        .mdnsScan = flagOf(form, "mdnsScan"),
                                        .fullNetScan = flagOf(form, "fullNetScan")});
  if (const auto* error = std::get_if<NetworkFormError>(&parsed)) {
    const auto& texts = i18n::t().network;
    return QString::fromStdString(std::string(*error == NetworkFormError::invalidRange
                                                  ? texts.invalidIpRange()
                                                  : texts.invalidMulticastGroup()));
  }
  // The empty text returned below says only that the form was accepted; a failed restart is
  // reported later through errorSnackRequested.
  apply({.alias = std::nullopt, .network = std::get<NetworkValues>(parsed)});
  return {};
}

// Callers must have checked core_, which is used here without a test. A change that arrives while
// another runs is dropped, not queued.
void SettingsPageModel::apply(IdentityChange change) {
  if (applying_) return;
  // Set before the core is called, so that an answer given during the call itself still finds the
  // flag set and clears it last.
  applying_ = true;
  Q_EMIT applyingChanged();
  QPointer<SettingsPageModel> self(this);
  core_->applyIdentity(std::move(change), [self](Failure failure) {
    if (!self) return;
    // Cleared before the error is signalled, so a handler that reacts by submitting again is not
    // turned away.
    self->applying_ = false;
    Q_EMIT self->applyingChanged();
    if (failure) Q_EMIT self->errorSnackRequested(*failure);
  });
}

}  // namespace qv::screens
