// Every language file under assets/i18n against the English file and the rules the texts
// must keep in every language (fixed words, shared and distinct texts, order of pieces,
// punctuation, plural categories). A language whose file is not written yet is skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "translations/locale_state.hpp"
#include "translations/text_file.hpp"
#include "translations/translations.hpp"

namespace qv::i18n {
namespace {

using L = AppLocale;

// Turn on once all 22 files are in: a missing file then fails instead of being skipped.
constexpr bool kRequireAllLanguages = true;

// QV_I18N_DIR checks another folder of language files (a translator's working copy).
const std::filesystem::path kDir = [] {
  // An unset variable and a set but empty one both fall back to the source tree. The null test
  // comes first because *dir may only be read for a variable that is set. The path is fixed during
  // static initialisation, so changing the variable later in the process has no effect.
  const char* dir = std::getenv("QV_I18N_DIR");
  return dir && *dir ? std::filesystem::path(dir)
                     : std::filesystem::path(QV_SOURCE_DIR) / "assets" / "i18n";
}();

bool in(AppLocale l, std::initializer_list<AppLocale> set) {
  for (auto x : set) {
    if (x == l) return true;
  }
  return false;
}

// Binary mode keeps carriage returns and line ends exactly as stored, which the byte comparison
// with the embedded text relies on. None means the file could not be opened; an empty file gives
// an empty string and goes on to the parser.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The result of one attempt to read a language file: `missing` is set when it could not be opened,
// `error` holds the parser's message when it was rejected, and `file` is filled when it parsed.
struct Loaded {
  std::optional<TextFile> file;
  std::string error;  // unreadable file
  bool missing = false;
};

// Reads and parses each language at most once per process. The objects sit behind unique_ptr in a
// map that is never erased from, so the references handed out, and the fixture's pointer into
// them, stay valid for the whole run.
const Loaded& load(AppLocale locale) {
  static std::map<AppLocale, std::unique_ptr<Loaded>> cache;
  auto& slot = cache[locale];
  // operator[] has just inserted a null pointer for a language not asked for before. A failed
  // attempt is stored like a good one, so a missing or malformed file is not read again by the
  // next test.
  if (slot) return *slot;
  slot = std::make_unique<Loaded>();
  const auto text = readFile(kDir / (std::string(languageTag(locale)) + ".json"));
  if (!text) {
    slot->missing = true;
  } else {
    try {
      // A parse error is kept as text instead of leaving the function, so that SetUp can report it
      // together with the name of the file.
      slot->file = parseTextFile(*text);
    } catch (const TextFileError& e) {
      slot->error = e.what();
    }
  }
  return *slot;
}

// Precondition: the English file has parsed, since the optional is dereferenced without a test.
// The fixture asserts this in SetUp; a plain TEST has to assert it itself before calling.
const TextFile& english() {
  return *load(L::en).file;
}

// "piece, name, piece": the order of fixed pieces and parameters, as a rule states it.
std::string shapeOf(const std::vector<TemplateSegment>& segments) {
  // A parameter contributes its name and fixed text the word "piece": the template "{current} of
  // {total}" becomes "current, piece, total". No segments give an empty string, which matches no
  // rule.
  std::string out;
  for (const auto& s : segments) {
    if (!out.empty()) out += ", ";
    out += s.isParameter ? s.text : "piece";
  }
  return out;
}

// substr clips at the end of s, so a text shorter than p simply compares unequal and needs no
// length check.
bool startsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool endsWith(std::string_view s, std::string_view p) {
  // The length test must come first: for a text of 1 byte and a suffix of 3 the unsigned
  // subtraction would wrap round and substr would throw std::out_of_range.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view p) {
  return s.find(p) != std::string_view::npos;
}

// Decodes with the LC_CTYPE locale that SetUpTestSuite sets, so it needs that call to have run.
// mbrtowc reports invalid or incomplete input as (size_t)-1 or -2, both larger than the size of
// the text; these cases, an empty text included, give 0, which counts as not upper case.
char32_t firstCodePoint(std::string_view s) {
  std::mbstate_t state{};
  wchar_t wc = 0;
  const auto n = std::mbrtowc(&wc, s.data(), s.size(), &state);
  return n == 0 || n > s.size() ? 0 : static_cast<char32_t>(wc);
}

// Runs each TEST_P once per language. SetUp makes the parsed file available or ends the test
// before its body, so the bodies may use texts() freely. The accessors report an absent key or a
// wrong kind as a non-fatal failure and return something empty, so one bad key does not hide the
// others.
class LanguageFile : public ::testing::TestWithParam<AppLocale> {
 protected:
  // A C program starts in the "C" locale, where multi-byte UTF-8 letters cannot be relied on to
  // decode or to be classified as upper or lower case. Only LC_CTYPE is changed, so number
  // formatting stays as it was.
  static void SetUpTestSuite() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

  void SetUp() override {
    // English is checked first, for every language, because the tests compare against it through
    // english(). A fatal failure or a skip in SetUp keeps GoogleTest from running the test body.
    const auto& en = load(L::en);
    ASSERT_TRUE(en.file) << "assets/i18n/en.json: " << en.error;
    const auto& loaded = load(locale());
    if (loaded.missing) {
      // FAIL returns from SetUp, so the skip below is reached only while kRequireAllLanguages is
      // false.
      if (kRequireAllLanguages) FAIL() << file() << " is missing";
      GTEST_SKIP() << file() << " is not written yet";
    }
    ASSERT_TRUE(loaded.file) << file() << ": " << loaded.error;
    texts_ = &*loaded.file;
  }

  AppLocale locale() const { return GetParam(); }
  std::string file() const { return "assets/i18n/" + std::string(languageTag(locale())) + ".json"; }
  const TextFile& texts() const { return *texts_; }

  // Returns null after reporting the failure, so callers must test the pointer but need not report
  // anything themselves. The kind must match exactly: asking for a template as plain text fails
  // even though the key exists.
  const TextValue* value(std::string_view path, KeyKind kind) const {
    const TextValue* v = texts_->find(path);
    if (!v || v->kind != kind) {
      ADD_FAILURE() << file() << ": " << path << " is missing or not a " << keyKindName(kind);
      return nullptr;
    }
    return v;
  }
  // The text of a plain key ("" when absent; the failure is reported).
  std::string text(std::string_view path) const {
    const auto* v = value(path, KeyKind::text);
    return v ? v->source : std::string();
  }
  std::vector<TemplateSegment> segments(std::string_view path) const {
    const auto* v = value(path, KeyKind::textTemplate);
    return v ? v->segments : std::vector<TemplateSegment>{};
  }
  // The fixed piece at `index` of a template, "" when there is none.
  std::string piece(std::string_view path, std::size_t index) const {
    // The index counts parameters as well as fixed pieces. In "{current} of {total}" index 1 is "
    // of ", while index 0 is a parameter and gives "", as does an index past the end.
    const auto s = segments(path);
    return index < s.size() && !s[index].isParameter ? s[index].text : std::string();
  }

 private:
  // Points into the cache of load(), which owns the file. It is null until SetUp has succeeded.
  const TextFile* texts_ = nullptr;
};

// Looks at the folder itself rather than at the expected names, so it finds what the per-language
// tests cannot: stray files and misspelt tags. "zh-Hans.json" passes because its stem is a
// language tag; "zh_Hans.json" fails.
TEST(LanguageFiles, AreNamedByLanguageTag) {
  std::set<std::string> tags;
  for (auto l : kAllLocales) tags.insert(std::string(languageTag(l)));
  std::size_t present = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kDir)) {
    const auto name = entry.path().filename().string();
    if (entry.path().extension() != ".json") {
      ADD_FAILURE() << "assets/i18n/" << name << " is not a language file";
      continue;
    }
    EXPECT_TRUE(tags.contains(entry.path().stem().string()))
        << "assets/i18n/" << name << " is not named by a language tag (en, zh-Hans, ...)";
    ++present;
  }
  // Information only. Whether a missing language counts as a failure is decided in SetUp,
  // separately for each language.
  if (present < kLocaleCount) {
    std::cout << "[ NOTE     ] " << present << " of " << kLocaleCount
              << " language files present; the others are skipped\n";
  }
}

// Compares in both directions: the first loop finds English keys that are absent or differ in
// structure, the last one finds keys English does not have. A missing key or wrong kind skips the
// remaining checks of that key, because they compare contents that only exist for equal kinds.
TEST_P(LanguageFile, HasTheEnglishKeysKindsAndParameters) {
  for (const auto& [path, en] : english().entries) {
    const TextValue* v = texts().find(path);
    if (!v) {
      ADD_FAILURE() << file() << ": " << path << " is missing";
      continue;
    }
    if (v->kind != en.kind) {
      ADD_FAILURE() << file() << ": " << path << " is a " << keyKindName(v->kind)
                    << ", English has a " << keyKindName(en.kind);
      continue;
    }
    if (en.kind == KeyKind::textTemplate) {
      auto want = templateParameters(en.segments);
      auto got = templateParameters(v->segments);
      // Languages may place parameters in a different order, so both lists are sorted before
      // comparing; the order itself is checked against orderRules(). Sorted vectors, unlike sets,
      // still differ when a parameter is repeated: {name, name} is not {name}.
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << file() << ": " << path << " must hold each parameter of \""
                           << en.source << "\" exactly once";
    }
    if (en.kind == KeyKind::list) {
      EXPECT_EQ(v->items.size(), en.items.size()) << file() << ": " << path;
    }
    if (en.kind == KeyKind::plural) {
      // An absent form is no error here, because the languages use different plural categories;
      // pluralTable() states which ones each must supply. A form that is present must hold `count`
      // once and no other parameter.
      for (std::size_t i = 0; i < kPluralCategoryCount; ++i) {
        if (!v->forms[i]) continue;
        EXPECT_EQ(templateParameters(v->formSegments[i]), std::vector<std::string>{"count"})
            << file() << ": " << path << "." << pluralCategoryName(PluralCategory(i));
      }
    }
  }
  for (const auto& [path, v] : texts().entries) {
    EXPECT_TRUE(english().find(path)) << file() << ": " << path << " is not an English key";
  }
}

TEST_P(LanguageFile, ShipsAsWrittenAndGivesEveryKeyItself) {
  const auto onDisk = readFile(kDir / (std::string(languageTag(locale())) + ".json"));
  const auto shipped = embeddedLanguageFile(languageTag(locale()));
  // With QV_I18N_DIR set the folder is a working copy that may differ from the built-in texts, so
  // the comparison applies only to the source tree. It is written as EXPECT_TRUE on == so that a
  // mismatch does not print two whole files.
  if (std::getenv("QV_I18N_DIR") == nullptr) {
    ASSERT_TRUE(shipped) << file() << " is not embedded: rebuild";
    EXPECT_TRUE(onDisk == std::string(*shipped)) << file() << " changed since the build: rebuild";
  }
  // The fallback root comes from the embedded English file even when another folder is being
  // checked. Being static, it is built on first use and shared by the runs for all languages.
  // Inside this body the name hides the function english().
  static const auto english =
      Translations::buildEnglish(parseTextFile(*embeddedLanguageFile("en")));
  std::vector<std::string> problems;
  const auto root = Translations::build(locale(), texts(), *english, nullptr, &problems);
  for (const auto& p : problems) ADD_FAILURE() << file() << ": " << p;
  // A position in keySchema() is also the KeyId, so the loop covers the whole schema without
  // naming a key. hasOwn tells a language's own text from one taken over from English, which would
  // otherwise look like a valid result.
  for (std::size_t id = 0; id < keySchema().size(); ++id) {
    EXPECT_TRUE(root->hasOwn(static_cast<KeyId>(id)))
        << file() << ": " << keySchema()[id].path << " falls back to English";
  }
}

TEST_P(LanguageFile, TextsAreNonEmptyWithoutStrayLineFeeds) {
  auto check = [&](const std::string& where, const std::string& s, bool multiLine) {
    EXPECT_FALSE(s.empty()) << file() << ": " << where << " is empty";
    EXPECT_FALSE(endsWith(s, "\n")) << file() << ": " << where << " ends in a line feed";
    EXPECT_FALSE(contains(s, "\r")) << file() << ": " << where << " holds a carriage return";
    if (!multiLine) {
      EXPECT_FALSE(contains(s, "\n")) << file() << ": " << where << " must be one line";
    }
  };
  for (const auto& [path, v] : texts().entries) {
    // The reset warning is the one text that may hold line feeds inside; its line structure has a
    // test of its own. Even there a line feed at the very end is refused.
    const bool multiLine = path == "settings.resetWarning";
    if (v.kind == KeyKind::text || v.kind == KeyKind::textTemplate)
      check(path, v.source, multiLine);
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      check(path + "[" + std::to_string(i) + "]", v.items[i], false);
    }
    for (std::size_t i = 0; i < kPluralCategoryCount; ++i) {
      if (v.forms[i]) {
        check(path + "." + std::string(pluralCategoryName(PluralCategory(i))), *v.forms[i], false);
      }
    }
  }
}

TEST_P(LanguageFile, ResetWarningKeepsItsSixLines) {
  const auto warning = text("settings.resetWarning");
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (true) {
    const auto end = warning.find('\n', start);
    // For the last line `end` is npos, so the count is huge and substr clips it to the end of the
    // text. Five line feeds therefore give six lines, and an empty warning gives one empty line.
    lines.push_back(warning.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // This must be fatal, since the checks below index lines[0] to lines[5].
  ASSERT_EQ(lines.size(), 6U) << file() << ": settings.resetWarning";
  EXPECT_TRUE(endsWith(lines[0], ":") || endsWith(lines[0], "："))
      << file() << ": the heading line ends in a colon";
  // The three list items. The size test demands text after the two-byte "- " marker; the message
  // counts lines from 1, hence i + 1.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(startsWith(lines[i], "- ") && lines[i].size() > 2)
        << file() << ": line " << i + 1 << " begins with \"- \"";
  }
  EXPECT_EQ(lines[4], "") << file() << ": line 5 is empty";
  EXPECT_FALSE(lines[5].empty()) << file() << ": line 6 is the closing sentence";
  if (locale() == L::en) {
    // size() counts bytes, so this pins the length of the English wording and not the number of
    // lines or letters.
    EXPECT_EQ(warning.size(), 171U);
  }
}

// `supplied` is the exact set of categories a language must write. `differFromOther` names those
// worded differently from "other"; every other supplied category must equal it. For Arabic only
// "few" differs, so "zero", "one", "two" and "many" repeat the "other" text.
struct PluralExpectation {
  AppLocale locale;
  std::set<std::string> supplied;
  std::set<std::string> differFromOther;
};

// Holds one row per language. A language added to kAllLocales needs a row too, or the plural test
// stops at its null check.
const std::vector<PluralExpectation>& pluralTable() {
  static const std::vector<PluralExpectation> table = {
      {L::en, {"one", "other"}, {}},
      {L::ar, {"zero", "one", "two", "few", "many", "other"}, {"few"}},
      {L::cs, {"one", "few", "many", "other"}, {}},
      {L::de, {"one", "other"}, {}},
      {L::el, {"one", "other"}, {"one"}},
      {L::es, {"one", "many", "other"}, {"one"}},
      {L::fi, {"one", "other"}, {}},
      {L::fr, {"one", "many", "other"}, {"one"}},
      {L::id, {"other"}, {}},
      {L::it, {"one", "many", "other"}, {"one"}},
      {L::ja, {"other"}, {}},
      {L::ko, {"other"}, {}},
      {L::nl, {"one", "other"}, {}},
      {L::pl, {"one", "few", "many", "other"}, {"one", "few"}},
      {L::pt, {"one", "many", "other"}, {"one"}},
      {L::ro, {"one", "few", "other"}, {"one"}},
      {L::ru, {"one", "few", "many", "other"}, {"one"}},
      {L::sv, {"one", "other"}, {}},
      {L::tr, {"one", "other"}, {}},
      {L::uk, {"one", "few", "many", "other"}, {}},
      {L::zhHans, {"other"}, {}},
      {L::zhHant, {"other"}, {}},
  };
  return table;
}

TEST_P(LanguageFile, PluralTextsSupplyTheLanguagesCategories) {
  const PluralExpectation* want = nullptr;
  for (const auto& row : pluralTable()) {
    if (row.locale == locale()) want = &row;
  }
  ASSERT_NE(want, nullptr);
  for (const auto* key :
       {"transfers.remainingSeconds", "transfers.remainingMinutes", "transfers.remainingHours"}) {
    const auto* v = value(key, KeyKind::plural);
    if (!v) continue;
    std::set<std::string> supplied;
    for (std::size_t i = 0; i < kPluralCategoryCount; ++i) {
      if (v->forms[i]) supplied.insert(std::string(pluralCategoryName(PluralCategory(i))));
    }
    EXPECT_EQ(supplied, want->supplied) << file() << ": " << key << " categories";
    const auto& other = *v->forms[static_cast<std::size_t>(PluralCategory::other)];
    for (std::size_t i = 0; i < kPluralCategoryCount; ++i) {
      const auto name = std::string(pluralCategoryName(PluralCategory(i)));
      if (!v->forms[i] || name == "other") continue;
      // Compares two truth values, so it fails in both directions. In Russian "one" is listed and
      // must differ from "other", while "few" is not listed and must repeat it word for word.
      EXPECT_EQ(*v->forms[i] != other, want->differFromOther.contains(name))
          << file() << ": " << key << "." << name
          << (want->differFromOther.contains(name) ? " must differ from" : " must equal")
          << " the \"other\" text";
      EXPECT_EQ(shapeOf(v->formSegments[i]), "piece, count, piece") << file() << ": " << key;
    }
    // The loop skips "other", so its shape is checked here. Fixed text must stand on both sides of
    // the number, so no form may begin or end with the count.
    EXPECT_EQ(shapeOf(v->formSegments[static_cast<std::size_t>(PluralCategory::other)]),
              "piece, count, piece")
        << file() << ": " << key << " places the count between two pieces";
  }
}

const std::map<AppLocale, std::string_view>& nativeNames() {
  static const std::map<AppLocale, std::string_view> names = {
      {L::en, "English"},     {L::ar, "العربية"},    {L::cs, "Čeština"},
      {L::de, "Deutsch"},     {L::el, "Ελληνικά"},   {L::es, "Español"},
      {L::fi, "Suomi"},       {L::fr, "Français"},   {L::id, "Bahasa Indonesia"},
      {L::it, "Italiano"},    {L::ja, "日本語"},     {L::ko, "한국어"},
      {L::nl, "Nederlands"},  {L::pl, "Polski"},     {L::pt, "Português"},
      {L::ro, "Română"},      {L::ru, "Русский"},    {L::sv, "Svenska"},
      {L::tr, "Türkçe"},      {L::uk, "Українська"}, {L::zhHans, "简体中文"},
      {L::zhHant, "繁體中文"}};
  return names;
}

TEST_P(LanguageFile, FixedTextsAreTheSameInEveryLanguage) {
  EXPECT_EQ(text("common.appName"), "Quorvane") << file();
  EXPECT_EQ(text("common.languageName"), nativeNames().at(locale())) << file();
  EXPECT_EQ(text("network.ip"), "IP") << file();
  EXPECT_EQ(text("media.gif"), "GIF") << file();
  // The rule works both ways: the listed languages must keep "OS", and all the others must have
  // something different from it.
  const bool keepsOs = in(locale(), {L::en, L::cs, L::id, L::it, L::ja, L::ko, L::nl, L::sv});
  EXPECT_EQ(text("network.os") == "OS", keepsOs)
      << file() << ": network.os " << (keepsOs ? "stays \"OS\"" : "is translated");

  const auto* types = value("devices.deviceTypes", KeyKind::list);
  // The size test keeps begin() + 5 within the list. Another length is left to the key test, which
  // compares it with the English one. The last two entries are not compared here, so each language
  // may word them itself.
  if (types && types->items.size() == 7) {
    const std::vector<std::string> fixed = {"Android", "iOS", "Mac", "Windows", "Linux"};
    EXPECT_EQ(std::vector<std::string>(types->items.begin(), types->items.begin() + 5), fixed)
        << file() << ": the first five device types are platform names";
  }

  // Exact wordings required of a single language. The Russian and Romanian pairs look alike but
  // are adjectives in different genders, such as "Системный" and "Системная", so neither text can
  // stand in for the other.
  struct Given {
    AppLocale locale;
    std::string_view key;
    std::string_view text;
  };
  static const Given given[] = {
      {L::ru, "settings.languageSystem", "Системный"},
      {L::ru, "settings.themeSystem", "Системная"},
      {L::ru, "settings.custom", "Свой"},
      {L::ru, "settings.accentCustom", "Пользовательский"},
      {L::ro, "settings.custom", "Personalizat"},
      {L::ro, "settings.accentCustom", "Personalizată"},
      {L::ro, "settings.rename", "Redenumire"},
      {L::ro, "browser.rename", "Redenumește"},
  };
  if (locale() == L::nl) {
    // `source` is the template as written, with its braces, so the whole text can be compared
    // without going through the segments.
    const auto* offline = value("devices.deviceOffline", KeyKind::textTemplate);
    EXPECT_TRUE(offline && offline->source == "{name} is offline")
        << file() << ": devices.deviceOffline uses the English words";
  }
  for (const auto& g : given) {
    if (g.locale == locale()) {
      EXPECT_EQ(text(g.key), g.text) << file() << ": " << g.key;
    }
  }
}

TEST_P(LanguageFile, KeepsNamesAndExampleValuesUnchanged) {
  // Each part is looked for separately and byte for byte, so a translation may put the parts in
  // any order and write what it likes around them. The keys must be plain texts, because they are
  // read through text().
  struct Kept {
    std::string_view key;
    std::vector<std::string_view> parts;
  };
  static const Kept kept[] = {
      {"common.aboutDescription", {"Quorvane", "Mac", "Windows"}},
      {"common.showApp", {"Quorvane"}},
      {"common.startUsingApp", {"Quorvane"}},
      {"common.connectDirectly", {"Mac", "Windows"}},
      {"common.supportedPlatforms", {"Android", "iOS", "Mac", "Windows"}},
      {"devices.nearbyListHint", {"Quorvane"}},
      {"network.portExplanation", {"Quorvane"}},
      {"network.portHint", {"#", "41288"}},
      {"network.multicastGroupHint", {"[:", "]", "224.0.0.192"}},
      {"network.addressHint", {"[:", "]", "192.168.0.1"}},
      {"network.ipRangeHint", {"192.168.0.1-99"}},
      {"network.ipRangeExplanation", {"X.X.X.0-255"}},
      {"network.mdnsDiscovery", {"Bonjour/mDNS"}},
      {"media.heicNotSupported", {"HEIC"}},
      {"media.limitedAccessExplanation", {"Quorvane"}},
      {"media.photoLibraryAccessExplanation", {"Quorvane"}},
  };
  for (const auto& k : kept) {
    const auto t = text(k.key);
    for (auto part : k.parts) {
      EXPECT_TRUE(contains(t, part))
          << file() << ": " << k.key << " must contain \"" << part << "\": \"" << t << "\"";
    }
  }
  const auto restart = text("network.restartServer");
  const auto explanation = text("network.serverFailureExplanation");
  // These languages may use their own quotation marks, so only the button text itself is looked
  // for. Elsewhere the text must stand between ASCII double quotes. Rewording
  // network.restartServer therefore means rewording the explanation as well.
  const bool ownMarks = in(locale(), {L::cs, L::ja, L::zhHans, L::zhHant});
  const auto quoted = ownMarks ? restart : "\"" + restart + "\"";
  EXPECT_TRUE(contains(explanation, quoted))
      << file() << ": network.serverFailureExplanation quotes network.restartServer (" << quoted
      << ")";
}

TEST_P(LanguageFile, SharedAndDistinctTextsFollowTheLanguage) {
  // `sameWhenListed` says what holds for the listed languages; the opposite holds for the rest.
  struct Pair {
    std::string_view a, b;
    bool sameWhenListed;
    std::vector<AppLocale> listed;
  };
  static const Pair pairs[] = {
      {"common.select",
       "common.selectLowercase",
       true,
       {L::ar, L::ja, L::ko, L::zhHans, L::zhHant}},
      {"transfers.uploaded",
       "transfers.actionUploaded",
       false,
       {L::el, L::id, L::ja, L::ko, L::ro}},
      {"transfers.entryDeleted", "transfers.actionDeletedPermanently", false, {L::el, L::ro}},
      {"transfers.uploading", "transfers.upload", true, {L::uk}},
      {"network.logAndInfoTitle", "network.logAndInfo", false, {L::en, L::el, L::fr, L::id, L::tr}},
      {"media.images", "media.image", true, {L::id, L::ja, L::ko, L::uk, L::zhHans, L::zhHant}},
      {"media.video",
       "media.videos",
       true,
       {L::el, L::id, L::it, L::ja, L::ko, L::pl, L::ru, L::uk, L::zhHans, L::zhHant}},
      {"settings.languageSystem", "settings.themeSystem", false, {L::ru}},
      {"settings.custom", "settings.accentCustom", false, {L::ro, L::ru}},
  };
  for (const auto& p : pairs) {
    const bool listed = std::find(p.listed.begin(), p.listed.end(), locale()) != p.listed.end();
    // For common.select, listed with true, Japanese must use one text for both keys and German
    // two. For transfers.uploaded, listed with false, it is the other way round: Greek needs two
    // texts and German one.
    const bool same = listed == p.sameWhenListed;
    // A language not listed for the last two pairs may word them alike or not.
    if (!listed && (p.a == "settings.languageSystem" || p.a == "settings.custom")) continue;
    EXPECT_EQ(text(p.a) == text(p.b), same)
        << file() << ": " << p.a << " and " << p.b << (same ? " must be" : " must not be")
        << " the same text";
  }
  // These reuse the text of some other key of the language.
  struct Reuse {
    std::string_view key;
    std::vector<AppLocale> listed;
  };
  static const Reuse reuses[] = {
      {"browser.fileLabel", {L::ja, L::ko, L::zhHans, L::zhHant}},
      {"browser.overwriteFileTitle", {L::id, L::ja, L::ko, L::zhHans, L::zhHant}},
  };
  for (const auto& r : reuses) {
    if (std::find(r.listed.begin(), r.listed.end(), locale()) == r.listed.end()) continue;
    const auto own = text(r.key);
    bool found = false;
    for (const auto& [path, v] : texts().entries) {
      // The key itself is left out, or it would always match its own text. Any other plain text
      // will do; which key shares the wording is not laid down, and languages not listed are not
      // checked.
      found = found || (path != r.key && v.kind == KeyKind::text && v.source == own);
    }
    EXPECT_TRUE(found) << file() << ": " << r.key << " uses the text of another key";
  }
}

// `english` is the shape for every language that no entry of `others` names; each entry there
// pairs a different shape with the languages that use it. The shapes are written as shapeOf()
// returns them.
struct OrderRule {
  std::string_view key;
  std::string_view english;
  std::vector<std::pair<std::string_view, std::vector<AppLocale>>> others;
};

// Used by two tests: one demands a rule for each English template, the other applies the rules to
// every language. A new template key therefore needs an entry here, and an entry whose key has
// gone is reported by the second test.
const std::vector<OrderRule>& orderRules() {
  static const std::vector<OrderRule> rules = {
      {"common.countOf", "current, piece, total", {{"total, piece, current", {L::ko, L::tr}}}},
      {"common.versionLabel", "piece, appVersion", {}},
      {"browser.percent", "percent, piece", {{"piece, percent", {L::tr}}}},
      {"browser.browsingDisabled",
       "piece, name, piece",
       {{"name, piece", {L::ja, L::ko, L::tr, L::zhHans}}}},
      {"browser.deleteNamedTitle",
       "piece, name, piece",
       {{"name, piece", {L::de, L::ja, L::ko, L::nl, L::tr}}}},
      {"browser.unavailableOn",
       "piece, platform",
       {{"piece, platform, piece", {L::ja, L::ko, L::tr, L::zhHans, L::zhHant}}}},
      {"browser.truncatedNotice", "piece, count, piece", {}},
      {"transfers.uploadingFiles",
       "piece, current, piece, total, piece",
       {{"current, piece, total, piece", {L::ja, L::nl}},
        {"total, piece, current, piece", {L::ko, L::tr}}}},
      {"transfers.receivingFiles",
       "piece, current, piece, total, piece",
       {{"current, piece, total, piece", {L::ja, L::nl}},
        {"total, piece, current, piece", {L::ko, L::tr}}}},
      {"transfers.cancelUploadFromTitle",
       "piece, name, piece",
       {{"name, piece", {L::ja, L::ko, L::tr}}}},
      {"transfers.clearHistoryForTitle",
       "piece, name, piece",
       {{"name, piece", {L::ja, L::ko, L::tr}}}},
      {"transfers.historyClearedFor",
       "piece, name",
       {{"name, piece", {L::ja, L::ko, L::tr, L::zhHans, L::zhHant}},
        {"piece, name, piece", {L::de, L::es, L::fr, L::ru}}}},
      {"transfers.entriesDeleted", "piece, count, piece", {}},
      {"transfers.sizesOf", "sent, piece, size", {}},
      {"devices.deviceOffline", "name, piece", {{"piece, name, piece", {L::cs, L::el}}}},
      {"devices.pairedWith",
       "piece, name",
       {{"name, piece", {L::ja, L::ko, L::tr}},
        {"piece, name, piece", {L::fi, L::zhHans, L::zhHant}}}},
      {"devices.pairingRequestSent",
       "piece, name",
       {{"name, piece", {L::ja, L::ko}}, {"piece, name, piece", {L::de, L::tr, L::zhHans}}}},
      {"devices.waitingForApproval",
       "piece, name",
       {{"name, piece", {L::ja, L::ko, L::tr}}, {"piece, name, piece", {L::zhHans, L::zhHant}}}},
      {"devices.couldNotPair",
       "piece, name",
       {{"name, piece", {L::ja, L::ko, L::tr}},
        {"piece, name, piece", {L::cs, L::de, L::fi, L::zhHans, L::zhHant}}}},
      {"devices.pairWithName", "piece, name, piece", {{"name, piece", {L::ja, L::ko, L::tr}}}},
      {"devices.removeDeviceQuestion",
       "piece, name, piece",
       {{"name, piece", {L::de, L::ja, L::ko, L::nl, L::tr}}}},
      {"devices.pairingFailedWithError",
       "name, piece, code",
       {{"name, piece, code, piece", {L::fr, L::ja, L::ko, L::tr}}}},
      {"devices.pairingDeclined", "name, piece", {}},
      {"devices.anotherRequestInProgress", "name, piece", {}},
      {"devices.pairingFailedInvalidResponse", "name, piece", {}},
      {"devices.notPairedWithName", "name, piece", {}},
      {"network.portOptionalDefault", "piece, port, piece", {}},
      {"browser.moreActionsOf", "piece, name", {}},
      {"browser.openProgramTitle",
       "piece, name, piece",
       {{"name, piece", {L::de, L::ja, L::ko, L::nl, L::tr}}}},
  };
  return rules;
}

TEST(LanguageFiles, EveryEnglishTemplateHasAnOrderRule) {
  // A plain TEST does not run the fixture's SetUp, so the precondition of english() is asserted
  // here.
  ASSERT_TRUE(load(L::en).file);
  for (const auto& [path, v] : english().entries) {
    if (v.kind != KeyKind::textTemplate) continue;
    bool found = false;
    for (const auto& r : orderRules()) found = found || r.key == path;
    EXPECT_TRUE(found) << path << " has no order rule in this test";
  }
}

TEST_P(LanguageFile, TemplatesPlaceTheirParametersInTheLanguagesOrder) {
  for (const auto& rule : orderRules()) {
    // Starts from the English shape and replaces it when the language is listed. For
    // common.countOf German keeps "current, piece, total" while Korean gets "total, piece,
    // current". A missing template has the shape "" and fails as well.
    std::string_view want = rule.english;
    for (const auto& [shape, locales] : rule.others) {
      if (std::find(locales.begin(), locales.end(), locale()) != locales.end()) want = shape;
    }
    EXPECT_EQ(shapeOf(segments(rule.key)), want) << file() << ": " << rule.key;
  }
}

TEST_P(LanguageFile, PunctuationAndSeparatorsFollowTheLanguage) {
  const auto l = locale();
  // The piece between the two numbers.
  const bool slash = in(l, {L::fi, L::ja});
  const bool spacedSlash = in(l, {L::zhHans, L::zhHant});
  if (slash || spacedSlash) {
    const std::string want = slash ? "/" : " / ";
    EXPECT_EQ(piece("common.countOf", 1), want) << file() << ": common.countOf";
    // The index follows the order rules: Japanese begins with the number ("current, piece, total,
    // piece"), so its separator is segment 1; Finnish and Chinese have a piece in front, which
    // moves it to 2.
    const std::size_t middle = l == L::ja ? 1 : 2;
    EXPECT_EQ(piece("transfers.uploadingFiles", middle), want) << file();
    EXPECT_EQ(piece("transfers.receivingFiles", middle), want) << file();
  }

  const auto version = piece("common.versionLabel", 0);
  // Simplified Chinese takes the ASCII colon with a space here, unlike the device messages below,
  // where both Chinese languages use the full-width one. French puts a space before the colon too.
  const std::string_view versionEnd = l == L::zhHant ? "：" : l == L::fr ? " : " : ": ";
  EXPECT_TRUE(endsWith(version, versionEnd)) << file() << ": common.versionLabel piece \""
                                             << version << "\" ends in \"" << versionEnd << "\"";

  // Turkish writes the sign before the number ("piece, percent"), so its fixed piece is segment 0
  // instead of 1.
  const auto percent = piece("browser.percent", l == L::tr ? 0 : 1);
  EXPECT_TRUE(contains(percent, "%")) << file() << ": browser.percent";
  if (l == L::fi) {
    EXPECT_TRUE(startsWith(percent, " ")) << file() << ": fi separates number and sign";
  } else if (!percent.empty()) {
    // Looks at the character next to the number: the last one of the piece in Turkish, the first
    // one elsewhere. The test for an empty piece is needed because front() and back() are
    // undefined on an empty string.
    EXPECT_NE(l == L::tr ? percent.back() : percent.front(), ' ')
        << file() << ": the percent sign touches the number";
  }

  const std::string_view separator = l == L::fr ? " : " : spacedSlash ? "：" : ": ";
  for (const auto* key : {"devices.pairingDeclined", "devices.anotherRequestInProgress",
                          "devices.pairingFailedWithError", "devices.pairingFailedInvalidResponse",
                          "devices.notPairedWithName"}) {
    // Index 1 is right for all five keys because each of these templates begins with the name.
    const auto after = piece(key, 1);
    EXPECT_TRUE(startsWith(after, separator))
        << file() << ": " << key << " separates the name with \"" << separator << "\"";
    if (spacedSlash) {
      // The prefix check above would also accept a full-width colon followed by a space, so that
      // form is excluded separately.
      EXPECT_FALSE(startsWith(after, "： ")) << file() << ": " << key;
    }
  }

  const std::string_view mark = l == L::ar                             ? "؟"
                                : l == L::el                           ? ";"
                                : l == L::fr                           ? " ?"
                                : in(l, {L::ja, L::zhHans, L::zhHant}) ? "？"
                                                                       : "?";
  for (const auto* key : {"transfers.clearHistoryTitle", "transfers.clearHistoryForTitle",
                          "transfers.cancelUploadTitle", "transfers.cancelUploadFromTitle"}) {
    // The list mixes plain texts with templates, so the entry is looked up directly and its source
    // compared; text() would report the templates as the wrong kind.
    const auto* v = texts().find(key);
    if (!v) continue;  // reported by the key test
    EXPECT_TRUE(endsWith(v->source, mark))
        << file() << ": " << key << " ends in \"" << mark << "\"";
    // The French mark already includes its leading space. In the other languages a space before
    // the mark would still pass the endsWith check, so it is refused here.
    if (l != L::fr) {
      EXPECT_FALSE(endsWith(v->source, " " + std::string(mark))) << file() << ": " << key;
    }
    if (l == L::es) {
      EXPECT_TRUE(startsWith(v->source, "¿")) << file() << ": " << key;
    }
  }

  // The whole first piece must be the bracket, so nothing comes between it and the number.
  EXPECT_EQ(piece("transfers.entriesDeleted", 0), "(")
      << file() << ": begins with \"(\" and the number";
  // The template has the shape "piece, port, piece", so index 2 is what follows the port.
  // Equality, not endsWith, rules out any words after the number.
  const auto close = piece("network.portOptionalDefault", 2);
  EXPECT_EQ(close, in(l, {L::ja, L::zhHans, L::zhHant}) ? "。" : ".")
      << file() << ": network.portOptionalDefault closes with one mark";
}

TEST_P(LanguageFile, LetterCaseFollowsTheLanguage) {
  for (const auto* key : {"media.play", "media.preview", "media.duration", "media.count"}) {
    const auto t = text(key);
    // German capitalises nouns, and media.play is the one key of the four that is not treated as a
    // noun. Scripts without letter case also pass, since iswupper is false for their characters.
    const bool capitalised = locale() == L::de && std::string_view(key) != "media.play";
    EXPECT_EQ(std::iswupper(static_cast<wint_t>(firstCodePoint(t))) != 0, capitalised)
        << file() << ": " << key << " \"" << t << "\""
        << (capitalised ? " is a capitalised noun" : " begins in lower case");
  }
  // Only English writes the file label in capitals alone.
  if (!in(locale(), {L::en, L::ar, L::ja, L::ko, L::zhHans, L::zhHant})) {
    const auto label = text("browser.fileLabel");
    bool anyLower = false;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < label.size();) {
      wchar_t wc = 0;
      const auto n = std::mbrtowc(&wc, label.data() + i, label.size() - i, &state);
      // Stops at a null character or at bytes that do not decode. Without this, n could be 0 and
      // the loop would never advance, or be a huge error value that is then added to i.
      if (n == 0 || n > label.size() - i) break;
      anyLower = anyLower || std::iswlower(static_cast<wint_t>(wc));
      // Advances by the bytes decoded, not by one: in "Ää" each letter takes two bytes, so i goes
      // 0, 2, 4.
      i += n;
    }
    EXPECT_TRUE(anyLower) << file() << ": browser.fileLabel \"" << label
                          << "\" must not be in capitals only (only English writes it so)";
  }
  if (locale() == L::en) {
    EXPECT_EQ(text("browser.fileLabel"), "FILE");
  }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageFile, ::testing::ValuesIn(kAllLocales),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, which rules out tags such as "zh-Hans". sizeof counts the
                           // terminating null, so 11 - 1 = 10 characters are cut and
                           // "AppLocale.zhHans" becomes "zhHans".
                           return std::string(toString(info.param).substr(sizeof "AppLocale." - 1));
                         });

}  // namespace
}  // namespace qv::i18n
