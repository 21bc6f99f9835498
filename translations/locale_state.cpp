/*
 * Keeps the process's current language, the text roots built so far and the rules that pick a
 * language from a tag or the environment. A switch resolves a language, builds its root if needed,
 * publishes it atomically and then tells the listeners. Readers fetch the current root without a
 * lock and get English while none is set. English is built with the state itself, because the
 * other languages are built against it. Where switchMutex and mutex are both needed, switchMutex
 * is taken first.
 */
#include "translations/locale_state.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>

#include "platform/logger/logger.hpp"
#include "translations/texts.hpp"
#include "translations/translations.hpp"

namespace qv::i18n {

namespace {

const log::Logger kLog("Translations");

// LANGUAGE (a list) goes before the locale variables, which follow in order of precedence.
constexpr const char* kLanguageListVariable = "LANGUAGE";
constexpr std::array<const char*, 3> kLocaleVariables = {"LC_ALL", "LC_MESSAGES", "LANG"};
constexpr char kLanguageListSeparator = ':';
// Below this score no language matches and English is chosen.
constexpr int kMatchThreshold = 2;

// `name` is the form localeFromName matches, and `tag` the form used to look up texts; they differ
// only for Chinese, as in zhHans and zh-Hans.
struct LocaleInfo {
  std::string_view name;
  std::string_view tag;
  std::string_view language;
  std::string_view script;  // empty: none
};

// Rows are reached by enumeration value, and localeFromName pairs row i with kAllLocales[i], so
// all three orders must agree. A forgotten row still compiles and leaves empty strings at the end.
constexpr std::array<LocaleInfo, kLocaleCount> kLocaleInfo = {{
    {"en", "en", "en", ""},
    {"ar", "ar", "ar", ""},
    {"cs", "cs", "cs", ""},
    {"de", "de", "de", ""},
    {"el", "el", "el", ""},
    {"es", "es", "es", ""},
    {"fi", "fi", "fi", ""},
    {"fr", "fr", "fr", ""},
    {"id", "id", "id", ""},
    {"it", "it", "it", ""},
    {"ja", "ja", "ja", ""},
    {"ko", "ko", "ko", ""},
    {"nl", "nl", "nl", ""},
    {"pl", "pl", "pl", ""},
    {"pt", "pt", "pt", ""},
    {"ro", "ro", "ro", ""},
    {"ru", "ru", "ru", ""},
    {"sv", "sv", "sv", ""},
    {"tr", "tr", "tr", ""},
    {"uk", "uk", "uk", ""},
    {"zhHans", "zh-Hans", "zh", "Hans"},
    {"zhHant", "zh-Hant", "zh", "Hant"},
}};

// Indexed by enumeration value as well, so a new language needs its entry at the same place here.
constexpr std::array<std::string_view, kLocaleCount> kTextForms = {
    "AppLocale.en",     "AppLocale.ar",    "AppLocale.cs", "AppLocale.de", "AppLocale.el",
    "AppLocale.es",     "AppLocale.fi",    "AppLocale.fr", "AppLocale.id", "AppLocale.it",
    "AppLocale.ja",     "AppLocale.ko",    "AppLocale.nl", "AppLocale.pl", "AppLocale.pt",
    "AppLocale.ro",     "AppLocale.ru",    "AppLocale.sv", "AppLocale.tr", "AppLocale.uk",
    "AppLocale.zhHans", "AppLocale.zhHant"};

// The languages that have a built-in plural rule and keep it.
constexpr std::array<AppLocale, 8> kBuiltInRuleLocales = {
    AppLocale::cs, AppLocale::de, AppLocale::en, AppLocale::es,
    AppLocale::fr, AppLocale::it, AppLocale::ru, AppLocale::sv};

std::size_t indexOf(AppLocale locale) {
  return static_cast<std::size_t>(locale);
}

// The process-wide language state. `mutex` guards the table of built roots and the builds
// under way; `switchMutex` orders switches. The current root is read without either.
struct LocaleSettings {
  // Runs while settings() is still creating its instance, so nothing called from here may go
  // through settings().
  LocaleSettings() {
    const auto english = embeddedLanguageFile(languageTag(AppLocale::en));
    if (!english) throw LocaleLoadError("the English texts are not embedded");
    englishRoot = Translations::buildEnglish(parseTextFile(*english));
    built[indexOf(AppLocale::en)] = englishRoot;
  }

  // Never replaced after construction, which is why it is read without the mutex.
  std::shared_ptr<const Translations> englishRoot;

  std::mutex mutex;
  std::condition_variable buildDone;
  std::array<std::shared_ptr<const Translations>, kLocaleCount> built;
  // True while some thread builds that language with the mutex released; other threads wanting it
  // wait on buildDone.
  std::array<bool, kLocaleCount> loading{};

  std::mutex switchMutex;
  // Readers take a shared copy, so a root they hold stays alive after a switch replaces it.
  std::atomic<std::shared_ptr<const Translations>> current;  // null: none set, English
  std::atomic<bool> followingDevice = false;

  std::mutex listenersMutex;
  std::map<std::uint64_t, LocaleListener> listeners;
  // Starts at 1 because a handle with id 0 owns no listener.
  std::uint64_t nextListenerId = 1;

  std::mutex preferredMutex;
  std::optional<std::vector<PreferredLocale>> preferredOverride;

  std::mutex sourceMutex;
  std::optional<LanguageFileSource> source;
};

LocaleSettings& settings() {
  // Created on first use and never destroyed: texts may be read until the process ends.
  static LocaleSettings* const instance = new LocaleSettings();
  return *instance;
}

std::shared_ptr<const Translations> buildLocale(AppLocale locale, const Translations& english) {
  if (locale == AppLocale::en) return settings().englishRoot;
  const auto tag = languageTag(locale);
  std::optional<LanguageFileSource> source;
  {
    auto& s = settings();
    std::lock_guard lock(s.sourceMutex);
    // Copied under the lock and called after it is released, so a source that takes long does not
    // block setLanguageFileSource.
    source = s.source;
  }
  std::optional<std::string> file;
  // A source that is set replaces the embedded texts entirely: when it has no file for the tag the
  // load fails instead of falling back to them.
  if (source) {
    file = (*source)(tag);
  } else if (const auto embedded = embeddedLanguageFile(tag)) {
    file = std::string(*embedded);
  }
  if (!file) throw LocaleLoadError("no texts for the language " + std::string(tag));
  TextFile parsed;
  try {
    parsed = parseTextFile(*file);
  } catch (const TextFileError& e) {
    // Turned into LocaleLoadError because that is the one type installPluralResolvers catches to
    // skip a language.
    throw LocaleLoadError("the texts of " + std::string(tag) + " cannot be read: " + e.what());
  }
  std::vector<std::string> problems;
  auto root = Translations::build(locale, parsed, english, nullptr, &problems);
  // Problems with single texts do not fail the load; they are logged and the root is still
  // returned.
  for (const auto& p : problems) {
    kLog.warning(std::string(tag) + ": " + p + "; the English text is used");
  }
  return root;
}

std::shared_ptr<const Translations> builtRoot(AppLocale locale) {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  return s.built[indexOf(locale)];
}

// The listeners are copied and called without the lock, so one may add or drop listeners, its own
// included. Such changes take effect from the next round.
void notifyListeners(AppLocale locale) {
  auto& s = settings();
  std::vector<LocaleListener> copy;
  {
    std::lock_guard lock(s.listenersMutex);
    for (const auto& [id, fn] : s.listeners) copy.push_back(fn);
  }
  for (const auto& fn : copy) fn(locale);
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string_view languageTag(AppLocale locale) {
  return kLocaleInfo[indexOf(locale)].tag;
}

std::string_view languageCode(AppLocale locale) {
  return kLocaleInfo[indexOf(locale)].language;
}

std::optional<std::string_view> scriptCode(AppLocale locale) {
  const auto script = kLocaleInfo[indexOf(locale)].script;
  if (script.empty()) return std::nullopt;
  return script;
}

std::string_view toString(AppLocale locale) {
  return kTextForms[indexOf(locale)];
}

// Exact match on the name form: "zhHans" is found, while "zh-Hans" gives none.
std::optional<AppLocale> localeFromName(std::string_view name) {
  for (std::size_t i = 0; i < kLocaleCount; ++i) {
    if (kLocaleInfo[i].name == name) return kAllLocales[i];
  }
  return std::nullopt;
}

std::vector<PreferredLocale> supportedLocales() {
  std::vector<PreferredLocale> out;
  for (const auto locale : kAllLocales) {
    PreferredLocale p{std::string(languageCode(locale)), std::nullopt, std::nullopt};
    if (const auto script = scriptCode(locale)) p.scriptCode = std::string(*script);
    out.push_back(std::move(p));
  }
  return out;
}

// "zh-Hant-TW" splits into zh, Hant and TW, and "pt_BR" into pt, no script and BR. Text that does
// not fit the pattern, such as "DE" in capitals or an empty tag, gives English.
AppLocale localeForTag(std::string_view tag) {
  // language (2-3 lower-case letters, or [..]), optional script (4 letters), optional
  // region (2 upper-case letters, 3 digits, or [..]); "-" or "_" between them.
  static const std::regex pattern(
      R"(^(?:([a-z]{2,3})|\[([^\]]+)\])(?:[-_]([a-zA-Z]{4}))?(?:[-_](?:([A-Z]{2}|[0-9]{3})|\[([^\]]+)\]))?$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(tag.begin(), tag.end(), m, pattern)) return AppLocale::en;
  if (!m[1].matched) return AppLocale::en;  // a language in brackets names none of ours
  // The views point into the caller's `tag`, so nothing is copied and they are valid only as long
  // as it is.
  auto view = [&](int i) -> std::optional<std::string_view> {
    if (!m[i].matched) return std::nullopt;
    return std::string_view(&*m[i].first, static_cast<std::size_t>(m[i].length()));
  };
  // A region in brackets counts as none.
  return bestLocaleMatch(*view(1), view(3), view(4));
}

// The language counts 4, an equal script 3 more, and 1 is added when no region is given and the
// scripts agree, both absent included. "zh-Hant" scores 4 + 3 + 1 = 8 for Traditional Chinese and
// 4 for Simplified. An unsupported language reaches at most 1, which is below the threshold, so
// English is chosen.
AppLocale bestLocaleMatch(std::string_view language, std::optional<std::string_view> script,
                          std::optional<std::string_view> region) {
  int bestScore = -1;
  AppLocale best = AppLocale::en;
  for (const auto locale : kAllLocales) {
    const auto own = scriptCode(locale);
    int score = 0;
    if (languageCode(locale) == language) {
      score += 4;
      if (script && own && *script == *own) score += 3;
    }
    // No supported language has a region, so a given region never adds its 2 points.
    if (!region && own == script) score += 1;
    // Strictly greater, so the earlier language in kAllLocales wins a tie.
    if (score > bestScore) {
      bestScore = score;
      best = locale;
    }
  }
  return bestScore < kMatchThreshold ? AppLocale::en : best;
}

// localeForTag answers English both for English and for no match, so an English result ends the
// search only when the entry itself is "en". Thus nb, de gives German, while en, de gives English.
// An empty list gives English.
AppLocale deviceLocale(std::span<const PreferredLocale> preferred) {
  for (const auto& entry : preferred) {
    std::string tag = entry.languageCode;
    if (entry.scriptCode) tag += "-" + *entry.scriptCode;
    if (entry.regionCode) tag += "-" + *entry.regionCode;
    const auto locale = localeForTag(tag);
    if (locale != AppLocale::en) return locale;
    if (entry.languageCode == "en") return AppLocale::en;
  }
  return AppLocale::en;
}

// "sr_RS.UTF-8@latin" loses "@latin" first and ".UTF-8" next; "sr_RS" then splits into sr and RS,
// and the modifier sets the script Latn. "C.UTF-8" shrinks to "C" and names no language.
std::optional<PreferredLocale> parsePosixLocale(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
  // Cut off before the codeset, since cutting at the dot first would throw the modifier away with
  // it.
  if (const auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  PreferredLocale locale;
  const auto sep = name.find_first_of("_-");
  locale.languageCode = std::string(name.substr(0, sep));
  if (locale.languageCode.empty()) return std::nullopt;
  if (sep != std::string_view::npos) {
    auto rest = name.substr(sep + 1);
    // A four-letter part is a script (BCP 47 style "zh-Hant-TW" in LANGUAGE).
    const auto next = rest.find_first_of("_-");
    const auto first = rest.substr(0, next);
    if (first.size() == 4 && isLetter(first[0])) {
      locale.scriptCode = std::string(first);
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    if (!rest.empty()) locale.regionCode = std::string(rest);
  }
  // Applied last, so a modifier replaces a script given in the name.
  if (modifier == "latin") locale.scriptCode = "Latn";
  if (modifier == "cyrillic") locale.scriptCode = "Cyrl";
  return locale;
}

namespace {

// The preferred languages as the locale variables name them; `lookup` answers a variable's
// value (empty when unset).
template <class Lookup>
std::vector<PreferredLocale> preferredLocalesFrom(Lookup lookup) {
  // Entries that name no language are skipped: "de:C::fr" gives de and fr. The order is kept, as
  // it is the order of preference.
  auto parseList = [](std::string_view list) {
    std::vector<PreferredLocale> result;
    while (!list.empty()) {
      const auto sep = list.find(kLanguageListSeparator);
      if (auto entry = parsePosixLocale(list.substr(0, sep))) result.push_back(std::move(*entry));
      if (sep == std::string_view::npos) break;
      list = list.substr(sep + 1);
    }
    return result;
  };
  // LANGUAGE counts when it names something; otherwise the first locale variable that is
  // set decides, so LC_ALL=C means no preferred language (English).
  if (const std::string_view list = lookup(kLanguageListVariable); !list.empty()) {
    auto result = parseList(list);
    if (!result.empty()) return result;
  }
  for (const char* variable : kLocaleVariables) {
    if (const std::string_view value = lookup(variable); !value.empty()) return parseList(value);
  }
  return {};
}

}  // namespace

std::vector<PreferredLocale> platformPreferredLocales() {
  {
    auto& s = settings();
    std::lock_guard lock(s.preferredMutex);
    // An override holding an empty list still counts: the environment is not asked and the
    // device's language comes out as English.
    if (s.preferredOverride) return *s.preferredOverride;
  }
  return preferredLocalesFrom([](const char* variable) -> std::string_view {
    const char* value = std::getenv(variable);
    return value ? value : "";
  });
}

// Works like the environment lookup, but on "NAME=value" strings; the first assignment of a
// variable decides.
std::vector<PreferredLocale> preferredLocalesOfAssignments(
    std::span<const std::string> assignments) {
  return preferredLocalesFrom([assignments](const char* variable) -> std::string_view {
    const std::string_view name(variable);
    for (const std::string_view assignment : assignments) {
      // The "=" must follow the name directly, or LANG would match "LANGUAGE=de". The size test
      // comes first so that the index stays within the string.
      if (assignment.size() > name.size() && assignment.starts_with(name) &&
          assignment[name.size()] == '=') {
        return assignment.substr(name.size() + 1);
      }
    }
    return {};
  });
}

void setPlatformPreferredLocales(std::optional<std::vector<PreferredLocale>> locales) {
  auto& s = settings();
  std::lock_guard lock(s.preferredMutex);
  s.preferredOverride = std::move(locales);
}

// Builds a language at most once at a time, however many threads ask. A waiting thread looks again
// after the build ends: it returns if the root is there, and tries the build itself if the other
// one failed.
void ensureLocaleLoaded(AppLocale locale) {
  auto& s = settings();
  const auto i = indexOf(locale);
  std::unique_lock lock(s.mutex);
  s.buildDone.wait(lock, [&] { return !s.loading[i]; });
  if (s.built[i]) return;
  s.loading[i] = true;
  const auto english = s.englishRoot;
  // The mutex is released for the build, so lookups and builds of other languages go on meanwhile.
  // The loading flag keeps this language reserved.
  lock.unlock();
  std::shared_ptr<const Translations> root;
  try {
    root = buildLocale(locale, *english);
  } catch (...) {
    // The flag must be cleared and the waiters woken before the error leaves, or they would wait
    // for ever.
    lock.lock();
    s.loading[i] = false;
    s.buildDone.notify_all();
    throw;
  }
  lock.lock();
  s.built[i] = std::move(root);
  s.loading[i] = false;
  s.buildDone.notify_all();
}

bool isLocaleBuilt(AppLocale locale) {
  return builtRoot(locale) != nullptr;
}

// Stops at the first language that throws; the ones built before it stay built.
void loadAllLocales() {
  for (const auto locale : kAllLocales) ensureLocaleLoaded(locale);
}

AppLocale switchLocale(AppLocale locale, bool followDevice) {
  auto& s = settings();
  {
    std::lock_guard order(s.switchMutex);
    // Loaded before anything is stored, so when this throws the current language and the follow
    // flag stay as they were and no listener is called.
    ensureLocaleLoaded(locale);
    s.current.store(builtRoot(locale));
    s.followingDevice.store(followDevice);
  }
  // Called after switchMutex is released, so a listener may switch the language itself without
  // locking up.
  notifyListeners(locale);
  return locale;
}

AppLocale applyLocale(AppLocale locale) {
  return switchLocale(locale, false);
}

AppLocale setLocaleFromTag(std::string_view tag) {
  return switchLocale(localeForTag(tag), false);
}

AppLocale followDeviceLocale() {
  const auto preferred = platformPreferredLocales();
  return switchLocale(deviceLocale(preferred), true);
}

// Does nothing after an explicit choice. While the device is followed the listeners are told even
// if the same language comes out again.
void devicePreferredLocalesChanged() {
  if (!isFollowingDevice()) return;
  const auto preferred = platformPreferredLocales();
  switchLocale(deviceLocale(preferred), true);
}

AppLocale currentLocale() {
  const auto root = settings().current.load();
  return root ? root->locale() : AppLocale::en;
}

bool isFollowingDevice() {
  return settings().followingDevice.load();
}

LocaleListenerHandle& LocaleListenerHandle::operator=(LocaleListenerHandle&& other) noexcept {
  if (this != &other) {
    // Takes over the old id and unregisters that listener when the block ends; `other` is set to 0
    // so that its destructor does not remove the listener moved here.
    LocaleListenerHandle dropped(id_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

// Takes listenersMutex, so a handle must not be destroyed by code that already holds it.
LocaleListenerHandle::~LocaleListenerHandle() {
  if (id_ == 0) return;
  auto& s = settings();
  std::lock_guard lock(s.listenersMutex);
  s.listeners.erase(id_);
}

LocaleListenerHandle addLocaleListener(LocaleListener listener) {
  auto& s = settings();
  std::lock_guard lock(s.listenersMutex);
  const auto id = s.nextListenerId++;
  s.listeners.emplace(id, std::move(listener));
  return LocaleListenerHandle(id);
}

// Never triggers a load: the name is empty until the language has been built.
std::string localeNativeName(AppLocale locale) {
  const auto root = builtRoot(locale);
  if (!root) return {};
  return std::string(Texts(root).common.languageName());
}

// Builds each language without a built-in plural rule and puts a root with simplePluralRule in its
// slot. English is among those skipped, so englishRoot and its slot remain the same object.
void installPluralResolvers() {
  auto& s = settings();
  for (const auto locale : kAllLocales) {
    bool keepsBuiltIn = false;
    for (const auto l : kBuiltInRuleLocales) keepsBuiltIn = keepsBuiltIn || l == locale;
    if (keepsBuiltIn) continue;
    try {
      ensureLocaleLoaded(locale);
    } catch (const LocaleLoadError& e) {
      // One unreadable language must not keep the application from starting; it stays
      // unbuilt and selecting it reports the same error.
      kLog.warning("the plural rule of " + std::string(languageTag(locale)) + " is not installed",
                   e.what());
      continue;
    }
    // Held over both updates, so that no switch can publish the old root between the change of the
    // slot and the check of the current language. Taken only after the load, which may take long.
    std::lock_guard order(s.switchMutex);
    std::shared_ptr<const Translations> replaced;
    {
      std::lock_guard lock(s.mutex);
      auto& slot = s.built[indexOf(locale)];
      // The slot gets the returned root, and whoever already holds the former one keeps reading it
      // without the rule.
      slot = slot->withCardinalRule(simplePluralRule);
      replaced = slot;
    }
    // The current language keeps its place; only its root now carries the rule.
    const auto current = s.current.load();
    if (current && current->locale() == locale) s.current.store(replaced);
  }
}

std::string appNameText() {
  return std::string(t().common.appName());
}

// Reads the embedded file even while another source is set.
std::optional<std::string_view> languageFileText(AppLocale locale) {
  return embeddedLanguageFile(languageTag(locale));
}

// Keeps the English root, which later builds need, and leaves registered listeners in place. The
// other languages are built anew when next asked for, from the embedded files.
void resetLocaleStateForTesting() {
  auto& s = settings();
  std::lock_guard order(s.switchMutex);
  {
    std::lock_guard l(s.mutex);
    for (std::size_t i = 0; i < kLocaleCount; ++i) {
      if (i != indexOf(AppLocale::en)) s.built[i].reset();
    }
  }
  s.current.store(nullptr);
  s.followingDevice.store(false);
  {
    std::lock_guard p(s.preferredMutex);
    s.preferredOverride.reset();
  }
  std::lock_guard f(s.sourceMutex);
  s.source.reset();
}

// Affects later builds only; a language already built keeps its texts.
void setLanguageFileSource(std::optional<LanguageFileSource> source) {
  auto& s = settings();
  std::lock_guard lock(s.sourceMutex);
  s.source = std::move(source);
}

std::shared_ptr<const Translations> builtTranslations(AppLocale locale) {
  auto root = builtRoot(locale);
  return root ? root : settings().englishRoot;
}

std::shared_ptr<const Translations> currentTranslations() {
  auto root = settings().current.load();
  return root ? root : settings().englishRoot;
}

// Looks up the root on each call, so a call after a switch gives the new language.
Texts t() {
  return Texts(currentTranslations());
}

// Does not load either: a language that is not built yet answers with the English texts.
Texts textsOf(AppLocale locale) {
  auto root = builtRoot(locale);
  return Texts(root ? std::move(root) : settings().englishRoot);
}

}  // namespace qv::i18n
