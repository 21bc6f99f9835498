#pragma once
// The interface languages and the process-wide language state.
//
// English is always built; every other language is built from its embedded text file the
// first time it is needed and stays built. The current language is an immutable root
// swapped atomically, so it can be read from the app loop, Qt's GUI thread or any other
// thread; switches are serialised among themselves.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::i18n {

// The order is that of every list of languages and decides ties when matching.
enum class AppLocale {
  en,
  ar,
  cs,
  de,
  el,
  es,
  fi,
  fr,
  id,
  it,
  ja,
  ko,
  nl,
  pl,
  pt,
  ro,
  ru,
  sv,
  tr,
  uk,
  zhHans,
  zhHant
};

inline constexpr std::size_t kLocaleCount = 22;

inline constexpr std::array<AppLocale, kLocaleCount> kAllLocales = {
    AppLocale::en, AppLocale::ar, AppLocale::cs,     AppLocale::de,    AppLocale::el, AppLocale::es,
    AppLocale::fi, AppLocale::fr, AppLocale::id,     AppLocale::it,    AppLocale::ja, AppLocale::ko,
    AppLocale::nl, AppLocale::pl, AppLocale::pt,     AppLocale::ro,    AppLocale::ru, AppLocale::sv,
    AppLocale::tr, AppLocale::uk, AppLocale::zhHans, AppLocale::zhHant};

inline constexpr AppLocale kBaseLocale = AppLocale::en;

// "en", "pt", "zh-Hans", "zh-Hant": the stored form (preference key "locale") and the
// name of the language's text file.
std::string_view languageTag(AppLocale locale);
// Two lower-case letters; "zh" for both Chinese values.
std::string_view languageCode(AppLocale locale);
// "Hans" / "Hant" for the Chinese values, none for the others.
std::optional<std::string_view> scriptCode(AppLocale locale);
// "AppLocale.en", "AppLocale.zhHans", ...
std::string_view toString(AppLocale locale);
// The value name ("en", "zhHans"); none for an unknown name.
std::optional<AppLocale> localeFromName(std::string_view name);

// ---- Selection (pure) ------------------------------------------------------------------

// One entry of the platform's list of preferred languages.
struct PreferredLocale {
  std::string languageCode;
  std::optional<std::string> scriptCode;
  std::optional<std::string> regionCode;

  bool operator==(const PreferredLocale&) const = default;
};

// The 22 languages as platform locales for the UI toolkit, in enumeration order: language
// and script code, never a region.
std::vector<PreferredLocale> supportedLocales();

// The failure text of reading the texts where no translation provider is above.
inline constexpr std::string_view kNoTranslationProviderMessage =
    "Please wrap your app with \"TranslationProvider\".";

// A tag that is malformed or names no supported language selects English.
AppLocale localeForTag(std::string_view tag);
AppLocale bestLocaleMatch(std::string_view languageCode, std::optional<std::string_view> scriptCode,
                          std::optional<std::string_view> regionCode);
// The first entry that names a supported language wins; an English entry stops the search.
AppLocale deviceLocale(std::span<const PreferredLocale> preferred);

// The device's preferred languages: on Linux from LANGUAGE (a ':'-separated list), else
// LC_ALL, else LC_MESSAGES, else LANG; POSIX forms like "pt_BR.UTF-8" or "sr_RS@latin".
std::vector<PreferredLocale> platformPreferredLocales();
// The same choice over "NAME=value" assignments (as systemd's localed lists the system
// locale: "LANG=de_DE.UTF-8", "LC_MESSAGES=fr_FR.UTF-8").
std::vector<PreferredLocale> preferredLocalesOfAssignments(
    std::span<const std::string> assignments);
// Parses one POSIX locale name ("de_CH.UTF-8"); none for "C", "POSIX" or an empty text.
std::optional<PreferredLocale> parsePosixLocale(std::string_view name);
// Replaces what platformPreferredLocales answers (tests, or a platform layer that knows
// better); none goes back to the environment.
void setPlatformPreferredLocales(std::optional<std::vector<PreferredLocale>> locales);

// ---- Switching (synchronous; each answers the language made current) -------------------

// Raised when a language's texts cannot be loaded; the current language stays as it was.
class LocaleLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Matches the tag, loads, makes current, stops following the device.
AppLocale setLocaleFromTag(std::string_view tag);
// Best match of the platform's preferred languages; keeps following them.
AppLocale followDeviceLocale();
// Loads when needed, makes current, stops following the device.
AppLocale applyLocale(AppLocale locale);
// The one path by which the current language changes. Listeners are told also when the
// language did not change.
AppLocale switchLocale(AppLocale locale, bool followDevice);
// The platform's preferred languages changed: re-selects while following the device.
void devicePreferredLocalesChanged();

AppLocale currentLocale();
bool isFollowingDevice();

// Called after every switch with the language made current, on the switching thread and
// outside any lock. The returned handle removes the listener when destroyed.
using LocaleListener = std::function<void(AppLocale)>;
class LocaleListenerHandle {
 public:
  LocaleListenerHandle() = default;
  explicit LocaleListenerHandle(std::uint64_t id) : id_(id) {}
  LocaleListenerHandle(LocaleListenerHandle&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  LocaleListenerHandle& operator=(LocaleListenerHandle&& other) noexcept;
  LocaleListenerHandle(const LocaleListenerHandle&) = delete;
  LocaleListenerHandle& operator=(const LocaleListenerHandle&) = delete;
  ~LocaleListenerHandle();

 private:
  std::uint64_t id_ = 0;
};
[[nodiscard]] LocaleListenerHandle addLocaleListener(LocaleListener listener);

// ---- Building --------------------------------------------------------------------------

// Builds the language once; later calls answer at once. Throws LocaleLoadError.
void ensureLocaleLoaded(AppLocale locale);
bool isLocaleBuilt(AppLocale locale);
// Every language in enumeration order (the language lists need all their names).
void loadAllLocales();
// The language's own name read from its own texts; empty while it is not built. Never
// builds anything.
std::string localeNativeName(AppLocale locale);
// Rebuilds the 14 languages without a built-in plural rule with the simple rule; run once
// at start-up after the stored or device language was applied.
void installPluralResolvers();

// The product name; the same in every language.
std::string appNameText();

// The embedded text file of a language (for exporting the current language's file).
std::optional<std::string_view> languageFileText(AppLocale locale);

// Where the texts of a language tag come from: the embedded files unless replaced (tests
// replace them with fixtures). None: no texts for that tag.
using LanguageFileSource = std::function<std::optional<std::string>(std::string_view tag)>;
void setLanguageFileSource(std::optional<LanguageFileSource> source);

// Back to the state of a fresh process (English only, nothing current, not following, no
// preferred-locale or file-source override). Tests only.
void resetLocaleStateForTesting();

}  // namespace qv::i18n
