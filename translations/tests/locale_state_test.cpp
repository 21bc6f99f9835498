// The process-wide language state: switching, following the device, building on demand,
// failures, the plural-rule installation, and reading from several threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "translations/texts.hpp"

namespace qv::i18n {
namespace {

using L = AppLocale;

// Used by the plural-rule test to name the languages left out of the installation.
bool in(L l, std::initializer_list<L> set) {
  return std::find(set.begin(), set.end(), l) != set.end();
}

const std::map<L, std::string> kNames = {
    {L::en, "English"},     {L::ar, "العربية"},    {L::cs, "Čeština"},
    {L::de, "Deutsch"},     {L::el, "Ελληνικά"},   {L::es, "Español"},
    {L::fi, "Suomi"},       {L::fr, "Français"},   {L::id, "Bahasa Indonesia"},
    {L::it, "Italiano"},    {L::ja, "日本語"},     {L::ko, "한국어"},
    {L::nl, "Nederlands"},  {L::pl, "Polski"},     {L::pt, "Português"},
    {L::ro, "Română"},      {L::ru, "Русский"},    {L::sv, "Svenska"},
    {L::tr, "Türkçe"},      {L::uk, "Українська"}, {L::zhHans, "简体中文"},
    {L::zhHant, "繁體中文"}};

// Small language files standing in for the shipped ones; a test may break or delay one.
class LocaleState : public ::testing::Test {
 protected:
  // The language state is shared by the process, so each test starts from a reset. The load counts
  // expected below hold only if no language but English is built at that point.
  void SetUp() override {
    resetLocaleStateForTesting();
    // The callback keeps a pointer to the fixture, so it must not be called after the test object
    // is gone.
    setLanguageFileSource([this](std::string_view tag) -> std::optional<std::string> {
      // Counted before the failure check, so a failed attempt counts as a load too. The counter is
      // atomic because builds can run on several threads.
      ++loads_;
      std::string broken;
      {
        // The tag is copied inside a short scope so that the lock is released before the sleep
        // below.
        std::lock_guard lock(mutex_);
        broken = broken_;
      }
      if (tag == broken) return std::nullopt;
      if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
      for (const auto& [locale, name] : kNames) {
        if (languageTag(locale) == tag) {
          // For German this gives {"common": {"languageName": "Deutsch", "ok": "de ok"}}. The name
          // is inserted without escaping, so names in the table must not contain quotes or
          // backslashes. The other keys are absent on purpose, which lets a test see the English
          // fallback.
          return R"({"common": {"languageName": ")" + name + R"(", "ok": ")" + std::string(tag) +
                 R"( ok"}})";
        }
      }
      return std::nullopt;
    });
  }
  void TearDown() override { resetLocaleStateForTesting(); }

  // Only one language can be broken at a time: a further call replaces the former tag, and an
  // empty string matches no language and so ends the failure.
  void breakLanguage(std::string tag) {
    std::lock_guard lock(mutex_);
    broken_ = std::move(tag);
  }
  // An empty list is still an override. It means that the device prefers nothing, unlike nullopt,
  // which returns to the environment.
  static void prefer(std::vector<PreferredLocale> list) {
    setPlatformPreferredLocales(std::move(list));
  }

  std::atomic<int> loads_ = 0;
  // A plain value without a lock, so it must be set before the threads that load languages are
  // started.
  std::chrono::milliseconds delay_{0};

 private:
  std::mutex mutex_;
  std::string broken_;
};

TEST_F(LocaleState, StartsInEnglishWithOnlyEnglishBuilt) {
  EXPECT_EQ(currentLocale(), L::en);
  EXPECT_EQ(t().locale(), L::en);
  EXPECT_EQ(t().common.ok(), "OK");
  EXPECT_FALSE(isFollowingDevice());
  EXPECT_TRUE(isLocaleBuilt(L::en));
  EXPECT_EQ(localeNativeName(L::en), "English");
  EXPECT_EQ(localeNativeName(L::ja), "") << "not built yet";
  EXPECT_FALSE(isLocaleBuilt(L::ja)) << "reading a name builds nothing";
  // English is available without a call to the source, and asking for the name of an unbuilt
  // language does not trigger one either.
  EXPECT_EQ(loads_, 0);
}

TEST_F(LocaleState, ApplyingALanguageBuildsItOnceAndMakesItCurrent) {
  EXPECT_EQ(applyLocale(L::de), L::de);
  EXPECT_EQ(currentLocale(), L::de);
  EXPECT_EQ(t().common.ok(), "de ok");
  EXPECT_EQ(t().common.cancel(), "Cancel") << "a key the language lacks reads in English";
  EXPECT_EQ(appNameText(), "Quorvane");
  EXPECT_EQ(localeNativeName(L::de), "Deutsch");
  applyLocale(L::en);
  applyLocale(L::de);
  // German is applied twice with English in between, yet the source is asked once; English adds
  // nothing to the count.
  EXPECT_EQ(loads_, 1) << "a built language stays built";
  EXPECT_EQ(localeNativeName(L::ja), "");
  EXPECT_EQ(textsOf(L::fr).common.languageName(), "English") << "unbuilt: the English root";
}

TEST_F(LocaleState, StoredTagsSelectTheirLanguageOrEnglish) {
  const struct {
    const char* tag;
    L want;
  } cases[] = {{"zh-Hant", L::zhHant}, {"zh_Hans", L::zhHans}, {"pt-BR", L::pt},
               {"de-ch", L::en},       {"xx", L::en},          {"", L::en}};
  for (const auto& c : cases) {
    // Following is switched on again for each row, so the check for false below proves that the
    // tag itself ended it, even when the tag was malformed and English was the fallback.
    followDeviceLocale();
    EXPECT_EQ(setLocaleFromTag(c.tag), c.want) << c.tag;
    EXPECT_EQ(currentLocale(), c.want) << c.tag;
    EXPECT_FALSE(isFollowingDevice()) << c.tag;
  }
}

TEST_F(LocaleState, FollowingTheDeviceReselectsUntilALanguageIsChosen) {
  prefer({{"fr", {}, "CA"}, {"en", {}, "US"}});
  EXPECT_EQ(followDeviceLocale(), L::fr);
  EXPECT_TRUE(isFollowingDevice());
  prefer({{"sr", "Latn", "RS"}, {"de", {}, "DE"}});
  // Changing the preferred list does not switch by itself; this call makes the state read the list
  // again. Serbian is unsupported, so the second entry, German, is chosen.
  devicePreferredLocalesChanged();
  EXPECT_EQ(currentLocale(), L::de);
  EXPECT_TRUE(isFollowingDevice());
  prefer({});
  devicePreferredLocalesChanged();
  EXPECT_EQ(currentLocale(), L::en);

  // An explicit choice ends following, which is why the later change to Japanese has no effect.
  applyLocale(L::it);
  EXPECT_FALSE(isFollowingDevice());
  prefer({{"ja", {}, {}}});
  devicePreferredLocalesChanged();
  EXPECT_EQ(currentLocale(), L::it) << "a chosen language ignores the device";
}

TEST_F(LocaleState, AFailedLoadLeavesTheLanguageAndFollowingAsTheyWere) {
  prefer({{"de", {}, {}}});
  followDeviceLocale();
  breakLanguage("ja");
  // The build has to succeed before the current language or the following flag is changed. Were
  // the flag cleared first, a failed switch would silently cut the tie to the device.
  EXPECT_THROW(applyLocale(L::ja), LocaleLoadError);
  EXPECT_EQ(currentLocale(), L::de);
  EXPECT_TRUE(isFollowingDevice());
  EXPECT_FALSE(isLocaleBuilt(L::ja));
  // Loading everything reports the one broken language by throwing, unlike the plural-rule
  // installation, which skips it.
  EXPECT_THROW(loadAllLocales(), LocaleLoadError);

  breakLanguage("");
  EXPECT_EQ(applyLocale(L::ja), L::ja) << "a failed language can be requested again";
  EXPECT_EQ(t().common.languageName(), "日本語");
}

TEST_F(LocaleState, AnUnreadableFileIsALoadError) {
  // The source does deliver a file here, but its JSON breaks off. A parse failure must surface as
  // the same error type as a missing file, so callers need to catch only one.
  setLanguageFileSource([](std::string_view) -> std::optional<std::string> { return "{\"a\":"; });
  // A try block is used instead of EXPECT_THROW because the message is examined as well: it has to
  // contain the tag of the language that failed.
  try {
    applyLocale(L::sv);
    ADD_FAILURE() << "accepted";
  } catch (const LocaleLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("sv"), std::string::npos) << e.what();
  }
  EXPECT_EQ(currentLocale(), L::en);
}

TEST_F(LocaleState, TwoRequestsForOneLanguageShareOneBuild) {
  // The delay keeps the first build running while the second request arrives. If the second thread
  // starts late it finds the language already built, and the count is still one.
  delay_ = std::chrono::milliseconds(50);
  std::thread a([] { ensureLocaleLoaded(L::pl); });
  std::thread b([] { ensureLocaleLoaded(L::pl); });
  a.join();
  b.join();
  EXPECT_EQ(loads_, 1);
  EXPECT_TRUE(isLocaleBuilt(L::pl));
}

TEST_F(LocaleState, EverySwitchIsAnnouncedEvenToTheCurrentLanguage) {
  std::vector<L> heard;
  {
    // The registration lasts as long as the handle. The callback refers to the vector, which is
    // declared outside this scope and therefore outlives it.
    auto handle = addLocaleListener([&](L l) { heard.push_back(l); });
    applyLocale(L::de);
    // Comparing addresses instead of texts distinguishes the same root from a rebuilt one with
    // equal contents.
    const auto* root = &t().translations();
    applyLocale(L::de);
    EXPECT_EQ(&t().translations(), root) << "the same root is handed down again";
    setLocaleFromTag("ko");
  }
  applyLocale(L::fr);  // the listener is gone with its handle
  EXPECT_EQ(heard, (std::vector<L>{L::de, L::de, L::ko}));
}

TEST_F(LocaleState, LoadingAllLanguagesNamesEachInItsOwnLanguage) {
  applyLocale(L::de);
  loadAllLocales();
  for (const auto l : kAllLocales) EXPECT_EQ(localeNativeName(l), kNames.at(l)) << toString(l);
  EXPECT_EQ(currentLocale(), L::de);
  // German was read once by the switch and is not read again; the 20 others besides English make
  // 21.
  EXPECT_EQ(loads_, 21);
}

TEST_F(LocaleState, PluralRuleInstallationRebuildsTheFourteenLanguages) {
  // Greek is among the languages that receive a rule, so its root, built here without one, has to
  // be replaced while it is current.
  applyLocale(L::el);
  breakLanguage("fi");
  installPluralResolvers();  // a language that cannot load is left out, not fatal
  for (const auto l : kAllLocales) {
    // Eight of the 22 languages take no part, which leaves fourteen. Finnish is one of those but
    // cannot load, so thirteen carry a rule at the end. English is built as well, but without a
    // rule.
    const bool installed = !in(l, {L::cs, L::de, L::en, L::es, L::fr, L::it, L::ru, L::sv, L::fi});
    EXPECT_EQ(isLocaleBuilt(l), installed || l == L::en) << toString(l);
    if (isLocaleBuilt(l)) {
      EXPECT_EQ(textsOf(l).translations().meta().cardinalRule != nullptr, installed) << toString(l);
    }
  }
  EXPECT_EQ(currentLocale(), L::el);
  EXPECT_EQ(t().translations().meta().cardinalRule, simplePluralRule)
      << "the current language reads its rebuilt root";
}

TEST_F(LocaleState, ReadersOnOtherThreadsSeeWholeLanguages) {
  // Building everything beforehand means that the loop below only switches between finished
  // languages.
  loadAllLocales();
  std::atomic<bool> stop = false;
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        // The name and the locale must come from one copy. Two separate calls to t() could fall on
        // either side of a switch and report a mismatch that is none.
        const auto texts = t();
        if (texts.common.languageName() != kNames.at(texts.locale())) ++mismatches;
      }
    });
  }
  // With 22 languages, 200 rounds make nine full passes and two further switches.
  for (int round = 0; round < 200; ++round) applyLocale(kAllLocales[round % kLocaleCount]);
  // The readers loop until this flag is set, so it has to come before the joins, or they would
  // wait forever.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace qv::i18n
