// Plural rules and the plural texts read through a language's root.

#include <gtest/gtest.h>

#include <mutex>

#include "platform/logger/logger.hpp"
#include "translations/texts.hpp"

namespace qv::i18n {
namespace {

using C = PluralCategory;
using L = AppLocale;

// Order and repeats in the list make no difference, since each category only sets its own bit in
// the set.
PluralSet setOf(std::initializer_list<C> categories) {
  PluralSet s;
  for (auto c : categories) s.add(c);
  return s;
}

struct RuleCase {
  std::int64_t count;
  C want;
};

// Calls the rule directly, with no root or text involved. Categories are compared by name so that
// a failure prints "few" rather than a number. The null check returns from this helper alone: the
// rule is then not called, but the calling test goes on to its next rule.
void expectRule(PluralRule rule, PluralSet supplied, std::initializer_list<RuleCase> cases,
                const char* name) {
  ASSERT_NE(rule, nullptr) << name;
  for (const auto& c : cases) {
    EXPECT_EQ(pluralCategoryName(rule(c.count, supplied)), pluralCategoryName(c.want))
        << name << " count " << c.count;
  }
}

// The supplied set matters only at the edges: the simple rule looks at it for 0 and 1, the
// built-in rules for 0. All other counts are decided by the number alone, even if the set lacks
// the category picked.
TEST(PluralRules, PickTheCategoryForEachCount) {
  const auto oneOther = setOf({C::one, C::other});
  const auto withZero = setOf({C::zero, C::one, C::other});
  const auto slavic = setOf({C::one, C::few, C::many, C::other});
  expectRule(simplePluralRule, oneOther,
             {{0, C::other}, {1, C::one}, {2, C::other}, {21, C::other}}, "simple");
  expectRule(simplePluralRule, withZero, {{0, C::zero}}, "simple with zero");
  // With no "one" form supplied, the simple rule answers other for 1 by itself.
  expectRule(simplePluralRule, setOf({C::other}), {{1, C::other}}, "simple, other only");
  // These four codes share one rule without a step for millions, so 1'000'000 stays other although
  // many is supplied.
  for (const char* code : {"en", "de", "es", "it"}) {
    expectRule(builtInPluralRule(code), setOf({C::one, C::many, C::other}),
               {{0, C::other}, {1, C::one}, {2, C::other}, {1'000'000, C::other}}, code);
  }
  // French takes 0 as one when there is a "one" form but no "zero" form. Whole millions give many:
  // 2'000'000 % 1'000'000 is 0, while 1'000'001 leaves 1 and gives other.
  expectRule(builtInPluralRule("fr"), setOf({C::one, C::many, C::other}),
             {{0, C::one},
              {1, C::one},
              {2, C::other},
              {1'000'000, C::many},
              {2'000'000, C::many},
              {1'000'001, C::other}},
             "fr");
  expectRule(builtInPluralRule("fr"), setOf({C::other}), {{0, C::other}}, "fr without one");
  expectRule(builtInPluralRule("fr"), withZero, {{0, C::zero}}, "fr with zero");
  // The last digit decides, except in the teens: 21 and 121 end in 1 and give one, but 11, 111 and
  // 211 leave 11 modulo 100 and give many. In the same way 24 is few and 12 and 14 are many. 0 is
  // handled before the digits and gives other, as this set has no zero.
  expectRule(builtInPluralRule("ru"), slavic,
             {{0, C::other},
              {1, C::one},
              {21, C::one},
              {101, C::one},
              {121, C::one},
              {11, C::many},
              {111, C::many},
              {211, C::many},
              {2, C::few},
              {24, C::few},
              {12, C::many},
              {14, C::many},
              {5, C::many},
              {20, C::many}},
             "ru");
  // Czech gives other for 5, although the set supplies many.
  expectRule(builtInPluralRule("cs"), slavic,
             {{0, C::other}, {1, C::one}, {3, C::few}, {5, C::other}}, "cs");
  expectRule(builtInPluralRule("sv"), oneOther, {{0, C::other}, {1, C::one}, {7, C::other}}, "sv");
  // Only the exact count 1 is one in Polish; few goes by the last digit outside the teens, so 22
  // is few and 13 is many.
  expectRule(builtInPluralRule("pl"), slavic,
             {{1, C::one}, {3, C::few}, {13, C::many}, {22, C::few}}, "pl");
  for (const char* code : {"el", "fi", "id", "ko", "nl", "pt", "ro", "tr", "zh"}) {
    EXPECT_EQ(builtInPluralRule(code), nullptr) << code << " has no built-in rule";
  }
}

// Roots built from fixture texts over the shipped English ones.
class PluralTexts : public ::testing::Test {
 protected:
  // Built on first use and shared by the tests of this fixture.
  static std::shared_ptr<const Translations> english() {
    static const auto root = Translations::buildEnglish(parseTextFile(*embeddedLanguageFile("en")));
    return root;
  }
  // A null rule makes each plural call look the rule up by language code. A fixture text that does
  // not fit its key fails the test here, instead of showing up later as an English text. The
  // message reads problems.front() only when the check fails, so the list is not empty then.
  static Texts root(AppLocale locale, std::string_view json, PluralRule rule) {
    std::vector<std::string> problems;
    auto built = Translations::build(locale, parseTextFile(json), *english(), rule, &problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    return Texts(built);
  }
};

TEST_F(PluralTexts, EnglishCountsKeepTheirDigitsWithoutABlank) {
  const Texts en(english());
  // The English root carries no rule of its own, so these calls use the built-in one for "en".
  // Digits are inserted without grouping, and -3 keeps its sign and takes the "other" form.
  EXPECT_EQ(en.transfers.remainingSeconds(1), "~1s remaining");
  EXPECT_EQ(en.transfers.remainingSeconds(0), "~0s remaining");
  EXPECT_EQ(en.transfers.remainingSeconds(45), "~45s remaining");
  EXPECT_EQ(en.transfers.remainingMinutes(12345), "~12345m remaining");
  EXPECT_EQ(en.transfers.remainingHours(-3), "~-3h remaining");
}

TEST_F(PluralTexts, EachLanguageUsesItsRule) {
  // Greek has no built-in rule, so the simple one is passed in; with a null rule each call would
  // also log a warning.
  const auto el = root(L::el, R"({"transfers": {"remainingSeconds":
      {"one": "Απομένει ~{count} δευτ.", "other": "Απομένουν ~{count} δευτ."}}})",
                       simplePluralRule);
  EXPECT_EQ(el.transfers.remainingSeconds(1), "Απομένει ~1 δευτ.");
  EXPECT_EQ(el.transfers.remainingSeconds(2), "Απομένουν ~2 δευτ.");
  EXPECT_EQ(el.transfers.remainingSeconds(0), "Απομένουν ~0 δευτ.");

  // The "many" and "other" texts are equal here, so this shows the wording only; which category
  // 1'000'000 gets is checked in the rule test above.
  const auto es = root(L::es, R"({"transfers": {"remainingSeconds": {"one": "~{count} s restante",
      "many": "~{count} s restantes", "other": "~{count} s restantes"}}})",
                       nullptr);
  EXPECT_EQ(es.transfers.remainingSeconds(1), "~1 s restante");
  EXPECT_EQ(es.transfers.remainingSeconds(0), "~0 s restantes");
  EXPECT_EQ(es.transfers.remainingSeconds(1'000'000), "~1000000 s restantes");

  const auto fr = root(L::fr, R"({"transfers": {"remainingSeconds": {"one": "~{count} s restante",
      "many": "~{count} s restantes", "other": "~{count} s restantes"}}})",
                       nullptr);
  EXPECT_EQ(fr.transfers.remainingSeconds(0), "~0 s restante");
  EXPECT_EQ(fr.transfers.remainingSeconds(1), "~1 s restante");
  EXPECT_EQ(fr.transfers.remainingSeconds(2), "~2 s restantes");

  const auto it =
      root(L::it, R"({"transfers": {"remainingMinutes": {"one": "~{count} min rimanente",
      "many": "~{count} min rimanenti", "other": "~{count} min rimanenti"}}})",
           nullptr);
  EXPECT_EQ(it.transfers.remainingMinutes(1), "~1 min rimanente");
  EXPECT_EQ(it.transfers.remainingMinutes(2), "~2 min rimanenti");
  EXPECT_EQ(it.transfers.remainingMinutes(0), "~0 min rimanenti");

  const auto ru = root(L::ru, R"({"transfers": {"remainingSeconds": {"one": "осталась ~{count} с",
      "few": "осталось ~{count} с", "many": "осталось ~{count} с", "other": "осталось ~{count} с"}}})",
                       nullptr);
  // 21 is one and takes the feminine verb; 11 is many and 3 is few, which share the other wording.
  EXPECT_EQ(ru.transfers.remainingSeconds(21), "осталась ~21 с");
  EXPECT_EQ(ru.transfers.remainingSeconds(11), "осталось ~11 с");
  EXPECT_EQ(ru.transfers.remainingSeconds(3), "осталось ~3 с");

  // Polish keeps the simple rule installed at start-up: 3 shows other, never few.
  const auto pl = root(L::pl, R"({"transfers": {"remainingSeconds": {"one": "one {count}",
      "few": "few {count}", "many": "other {count}", "other": "other {count}"}}})",
                       simplePluralRule);
  // The rule stored in the root goes before the built-in Polish one, which would pick few for 3
  // and give "few 3".
  EXPECT_EQ(pl.transfers.remainingSeconds(3), "other 3");
  EXPECT_EQ(pl.transfers.remainingSeconds(1), "one 1");

  // A category the rule picks but the language lacks falls back to other.
  const auto uk =
      root(L::uk, R"({"transfers": {"remainingSeconds": {"other": "x{count}"}}})", nullptr);
  EXPECT_EQ(uk.transfers.remainingSeconds(1), "x1");
}

// Collects the messages logged while the object lives. The mutex covers both the sink and the
// reader, and messages() returns a copy, so the caller holds no reference into the guarded list.
class CapturedLog {
 public:
  CapturedLog() {
    // The sink holds `this`, so the object must stay where it is until the destructor removes the
    // sink. Adding it in the constructor's body means the mutex and the list already exist when
    // the first record arrives.
    handle_ = log::addSink([this](const log::Record& r) {
      std::lock_guard lock(mutex_);
      messages_.push_back(r.message);
    });
  }
  ~CapturedLog() { log::removeSink(handle_); }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  int handle_;
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

TEST_F(PluralTexts, ALanguageWithoutRuleWarnsAtEachEvaluationAndUsesTheSimpleRule) {
  const char* json = R"({"transfers": {"remainingSeconds":
      {"one": "Απομένει ~{count} δευτ.", "other": "Απομένουν ~{count} δευτ."}}})";
  const auto installed = root(L::el, json, simplePluralRule);
  const auto bare = root(L::el, json, nullptr);
  // Created after both roots, just before the plurals are evaluated. Only `bare` has to look its
  // rule up, so three counts give three warnings and `installed` adds none.
  CapturedLog log;
  for (int n : {0, 1, 2}) {
    EXPECT_EQ(bare.transfers.remainingSeconds(n), installed.transfers.remainingSeconds(n));
  }
  const std::string warning =
      "Resolver for <lang = el> not specified! Please configure it via "
      "LocaleSettings.setPluralResolver. A fallback is used now.";
  EXPECT_EQ(log.messages(), std::vector<std::string>(3, warning));

  // zh is looked up by its language code, the same for both scripts.
  CapturedLog zhLog;
  // A fresh capture starts empty, so one evaluation must give exactly one message, whatever the
  // first capture holds.
  root(L::zhHant, R"({"transfers": {"remainingHours": {"other": "剩餘約 {count} 小時"}}})", nullptr)
      .transfers.remainingHours(2);
  ASSERT_EQ(zhLog.messages().size(), 1U);
  EXPECT_NE(zhLog.messages()[0].find("<lang = zh>"), std::string::npos);
}

}  // namespace
}  // namespace qv::i18n
