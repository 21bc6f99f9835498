// Choosing a language from a stored tag or from the device's preferred languages.

#include <gtest/gtest.h>

#include <cstdlib>

#include "translations/locale_state.hpp"

namespace qv::i18n {
namespace {

using L = AppLocale;

// The tests below treat a position in kAllLocales and the enumerator's numeric value as the same
// number. Inserting or reordering a language therefore shifts the fixed indexes used here.
TEST(AppLocaleTable, TagsCodesAndTextForms) {
  ASSERT_EQ(kAllLocales.size(), 22U);
  EXPECT_EQ(kAllLocales.front(), L::en);
  EXPECT_EQ(kAllLocales.back(), L::zhHant);
  for (std::size_t i = 0; i < kAllLocales.size(); ++i) {
    // The assertion on the size comes first and is fatal, but these checks are not, so one run
    // reports each language whose position or round trip is off.
    EXPECT_EQ(static_cast<std::size_t>(kAllLocales[i]), i) << "enumeration order";
    const auto l = kAllLocales[i];
    EXPECT_EQ(languageCode(l).size(), 2U);
    EXPECT_EQ(localeForTag(languageTag(l)), l) << "a stored tag selects its own language";
    // The prefix "AppLocale." is 10 characters long, so "AppLocale.zhHans" is cut to "zhHans"
    // before the lookup.
    EXPECT_EQ(localeFromName(toString(l).substr(10)), l);
  }
  EXPECT_EQ(languageTag(L::zhHans), "zh-Hans");
  EXPECT_EQ(languageTag(L::pt), "pt");
  EXPECT_EQ(languageCode(L::zhHant), "zh");
  EXPECT_EQ(scriptCode(L::zhHant), "Hant");
  EXPECT_EQ(scriptCode(L::de), std::nullopt);
  EXPECT_EQ(toString(L::zhHans), "AppLocale.zhHans");
  // localeFromName takes the enumerator's spelling, "zhHans", and not the hyphenated tag. An
  // unknown name gives nullopt here, whereas localeForTag falls back to English.
  EXPECT_EQ(localeFromName("zh-Hans"), std::nullopt);
  const auto supported = supportedLocales();
  ASSERT_EQ(supported.size(), 22U);
  // Index 21 is the last of 22 entries, zhHant. The extra parentheses are needed because the
  // preprocessor would otherwise split the macro's arguments at the commas inside the braces.
  EXPECT_EQ(supported[21], (PreferredLocale{"zh", "Hant", std::nullopt}));
  EXPECT_EQ(supported[3], (PreferredLocale{"de", std::nullopt, std::nullopt}));
}

// A part of the wrong shape spoils the whole tag: "de-ch" and "zh-Hant-TW-x" give English although
// they begin with a supported language. A four-letter script passes in other letter cases but then
// matches nothing, so "zh-hant" still reads as Chinese and lands on zhHans, the earlier Chinese
// value. A region never selects a script, which is why "zh-TW" gives zhHans too.
TEST(LocaleForTag, MatchesTheWholeTagOrSelectsEnglish) {
  const struct {
    const char* tag;
    AppLocale want;
  } cases[] = {
      {"zh-Hant", L::zhHant},
      {"zh-Hans", L::zhHans},
      {"zh_Hans", L::zhHans},
      {"zh", L::zhHans},
      {"zh-TW", L::zhHans},
      {"zh-hant", L::zhHans},
      {"zh-Hant-TW", L::zhHant},
      {"zh_Hant_TW", L::zhHant},
      {"zh-HANT", L::zhHans},
      {"pt-BR", L::pt},
      {"es-419", L::es},
      {"de-CH", L::de},
      {"de_DE", L::de},
      {"en", L::en},
      {"fr-Latn", L::fr},
      {"fr-[x]", L::fr},
      {"zh-Hant-[TW]", L::zhHant},
      {"ja-Jpan-JP", L::ja},
      // Malformed, or naming no supported language.
      {"de-ch", L::en},
      {"ZH", L::en},
      {"", L::en},
      {"xx", L::en},
      {"sr-Latn", L::en},
      {"[de]", L::en},
      {"[de]-Hant", L::en},
      {"zh-Hans-", L::en},
      {"-de", L::en},
      {" de", L::en},
      {"de ", L::en},
      {"deu", L::en},
      {"d", L::en},
      {"pt-br", L::en},
      {"de-CHE", L::en},
      {"de-12", L::en},
      {"de-[]", L::en},
      {"de.UTF-8", L::en},
      {"zh-Hant-TW-x", L::en},
      {"zh--Hant", L::en},
  };
  // The quotes around the tag make the empty tag and the ones with a leading or trailing space
  // recognisable in a failure message.
  for (const auto& c : cases) EXPECT_EQ(localeForTag(c.tag), c.want) << '"' << c.tag << '"';
}

// English is both a real match and the answer when no score reaches the threshold, so the result
// alone cannot tell the two apart. An extra region lowers the score from 8 to 7 without changing
// the winner.
TEST(BestLocaleMatch, ScoresTieBreakAndThreshold) {
  using O = std::optional<std::string_view>;
  const struct {
    const char* language;
    O script, region;
    AppLocale want;
  } cases[] = {
      {"zh", O{}, O{}, L::zhHans},            // 4 for both Chinese values: the earlier wins
      {"zh", O{"Hant"}, O{}, L::zhHant},      // 8 against 4
      {"zh", O{"Hant"}, O{"TW"}, L::zhHant},  // 7
      {"zh", O{"Hans"}, O{"CN"}, L::zhHans},
      {"sr", O{}, O{}, L::en},  // 1 for every value without a script: under the threshold
      {"sr", O{"Latn"}, O{"RS"}, L::en},
      {"ko", O{}, O{"KR"}, L::ko},  // 4 is enough
      {"EN", O{}, O{}, L::en},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bestLocaleMatch(c.language, c.script, c.region), c.want) << c.language;
  }
}

// Entries are tried in order and an unsupported one is passed over: "sr" is skipped and "de" is
// taken. The code "en" has to count as a find and not as a miss, otherwise a list of English then
// German would end in German.
TEST(DeviceLocale, FirstSupportedEntryWinsAndEnglishStopsTheSearch) {
  // Passing {} for the script or region yields an empty optional, not an empty string, so a row
  // can leave out the script and still give a region.
  auto p = [](std::string language, std::optional<std::string> script = {},
              std::optional<std::string> region = {}) {
    return PreferredLocale{std::move(language), std::move(script), std::move(region)};
  };
  const struct {
    std::vector<PreferredLocale> list;
    AppLocale want;
  } cases[] = {
      {{p("fr", {}, "CA"), p("en", {}, "US")}, L::fr},
      {{p("en", {}, "GB"), p("de", {}, "DE")}, L::en},
      {{p("sr", "Latn", "RS"), p("de", {}, "DE")}, L::de},
      {{}, L::en},
      {{p("xx"), p("yy", {}, "ZZ")}, L::en},
      {{p("zh", "Hant", "TW"), p("en")}, L::zhHant},
      {{p("zh", {}, "TW")}, L::zhHans},
      {{p("C"), p("ja", {}, "JP")}, L::ja},
      {{p("nl", {}, "BE"), p("fr")}, L::nl},
      {{p("EN"), p("fr")}, L::fr},  // "EN" is no valid tag and not the code "en"
  };
  for (const auto& c : cases) {
    // The joined language codes identify the failing row, since the rows carry no name of their
    // own.
    std::string list;
    for (const auto& e : c.list) list += e.languageCode + " ";
    EXPECT_EQ(deviceLocale(c.list), c.want) << list;
  }
}

// The codeset is dropped, and its own hyphens, as in "ISO-8859-1", must not be taken for
// separators between language, script and region. The modifier matters only where it names a
// script: "@latin" becomes "Latn", while "@euro" leaves the script empty. "C" and "POSIX" give
// nullopt, with or without a codeset, so they never turn into a language code.
TEST(PosixLocale, ParsesLanguageTerritoryCodesetAndModifier) {
  const struct {
    const char* name;
    std::optional<PreferredLocale> want;
  } cases[] = {
      {"pt_BR.UTF-8", PreferredLocale{"pt", {}, "BR"}},
      {"de", PreferredLocale{"de", {}, {}}},
      {"sr_RS@latin", PreferredLocale{"sr", "Latn", "RS"}},
      {"de_DE@euro", PreferredLocale{"de", {}, "DE"}},
      {"zh-Hant-TW", PreferredLocale{"zh", "Hant", "TW"}},
      {"en_US.ISO-8859-1", PreferredLocale{"en", {}, "US"}},
      {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},
      {"", std::nullopt},
      {"_US", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePosixLocale(c.name), c.want) << c.name;
}

// Environment variables belong to the whole process, so the fixture removes them before each test
// and puts them back afterwards. A test that sets a further variable has to add it to kVariables,
// or the change leaks into later tests.
class Environment : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

  void SetUp() override {
    // An override left in place would hide the variables that these tests set.
    setPlatformPreferredLocales(std::nullopt);
    for (const char* v : kVariables) {
      const char* value = std::getenv(v);
      // The value is copied at once because the pointer from getenv may become invalid when the
      // environment changes. An empty optional records "not set", which differs from set but
      // empty.
      saved_.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        // A variable that was absent must be removed again; setting it to an empty string would
        // leave it present.
        unsetenv(name);
      }
    }
    setPlatformPreferredLocales(std::nullopt);
  }
  // The script is left out of the result, so these tests compare only language and region, for
  // example "de-DE".
  static std::vector<std::string> languages() {
    std::vector<std::string> out;
    for (const auto& p : platformPreferredLocales()) {
      out.push_back(p.languageCode + (p.regionCode ? "-" + *p.regionCode : ""));
    }
    return out;
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Variables are added from the weakest to the strongest and the earlier ones stay set. Each new
// result thus shows that the added variable outranks those before it.
TEST_F(Environment, LanguageListComesFirstThenLcAllLcMessagesLang) {
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(languages(), std::vector<std::string>{"de-DE"});
  setenv("LC_MESSAGES", "sv_SE.UTF-8", 1);
  EXPECT_EQ(languages(), std::vector<std::string>{"sv-SE"});
  setenv("LC_ALL", "it_IT.UTF-8", 1);
  EXPECT_EQ(languages(), std::vector<std::string>{"it-IT"});
  // LANGUAGE holds a list separated by colons. The empty entry and "C" are dropped, so four fields
  // leave two languages.
  setenv("LANGUAGE", "fr_CA:en_US::C", 1);
  EXPECT_EQ(languages(), (std::vector<std::string>{"fr-CA", "en-US"}));
  // An empty LANGUAGE counts as absent, and the search goes on to LC_ALL, which is still Italian.
  setenv("LANGUAGE", "", 1);
  EXPECT_EQ(languages(), std::vector<std::string>{"it-IT"});
  setenv("LC_ALL", "C", 1);  // the C locale: no preferred language, though LANG names one
  EXPECT_TRUE(languages().empty());
}

TEST_F(Environment, AnOverrideReplacesTheEnvironment) {
  setenv("LANG", "de_DE.UTF-8", 1);
  setPlatformPreferredLocales(std::vector<PreferredLocale>{{"ja", {}, {}}});
  EXPECT_EQ(languages(), std::vector<std::string>{"ja"});
  // Passing nullopt removes the override, and the LANG value set earlier is read again.
  setPlatformPreferredLocales(std::nullopt);
  EXPECT_EQ(languages(), std::vector<std::string>{"de-DE"});
}

// The same rules are applied here to a list of NAME=value strings, without touching the process
// environment, so the saving fixture is not needed.
TEST(SystemLocale, AssignmentsFollowTheEnvironmentsPrecedence) {
  struct Case {
    std::vector<std::string> assignments;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases{
      {{"LANG=de_DE.UTF-8"}, {"de-DE"}},
      {{"LANG=de_DE.UTF-8", "LC_MESSAGES=sv_SE.UTF-8"}, {"sv-SE"}},
      {{"LC_MESSAGES=sv_SE.UTF-8", "LANGUAGE=fr_CA:en_US"}, {"fr-CA", "en-US"}},
      {{"LC_TIME=de_DE.UTF-8", "LANGUAGE="}, {}},  // nothing that names the texts' language
      {{"LANGX=de_DE", "LANG"}, {}},  // names that only begin alike, a name without value
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& p : preferredLocalesOfAssignments(c.assignments)) {
      got.push_back(p.languageCode + (p.regionCode ? "-" + *p.regionCode : ""));
    }
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.assignments);
  }
}

}  // namespace
}  // namespace qv::i18n
