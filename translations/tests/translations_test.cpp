// One language's root: the English texts, templates, and the per-key fall-back to English.

#include <gtest/gtest.h>

#include <limits>

#include "translations/texts.hpp"

namespace qv::i18n {
namespace {

using L = AppLocale;

// The root is built once and is const, so the tests can share it without affecting each other.
std::shared_ptr<const Translations> english() {
  static const auto root = Translations::buildEnglish(parseTextFile(*embeddedLanguageFile("en")));
  return root;
}

TEST(EnglishTexts, TemplatesJoinTheirPiecesAndInsertParametersUnchanged) {
  const Texts en(english());
  EXPECT_EQ(en.common.countOf(3, 10), "3 of 10");
  // An empty parameter leaves just the fixed pieces, blanks and punctuation included; nothing is
  // trimmed.
  EXPECT_EQ(en.common.versionLabel(""), "Version: ");
  EXPECT_EQ(en.common.showApp(), "Show Quorvane");
  EXPECT_EQ(en.browser.deleteNamedTitle(""), "Delete ?");
  EXPECT_EQ(en.browser.percent(45), "45%");
  EXPECT_EQ(en.browser.truncatedNotice(2000),
            "Showing the first 2000 items. Search only filters the items shown.");
  EXPECT_EQ(en.browser.unavailableOn("Windows"), "* unavailable on Windows");
  EXPECT_EQ(en.transfers.uploadingFiles(0, 5), "Uploading 0 of 5 files");
  EXPECT_EQ(en.transfers.uploadingFiles(999, 1000), "Uploading 999 of 1000 files");
  EXPECT_EQ(en.transfers.receivingFiles(2, 2), "Receiving 2 of 2 files");
  EXPECT_EQ(en.transfers.entriesDeleted(12), "(12) Deleted permanently");
  EXPECT_EQ(en.transfers.clearHistoryForTitle(""), "Clear History for ?");
  EXPECT_EQ(en.transfers.historyClearedFor(""), "History cleared for ");
  EXPECT_EQ(en.devices.pairingDeclined(""), ": Pairing request declined");
  EXPECT_EQ(en.devices.pairingFailedWithError("Den", -1), "Den: Pairing failed with error #-1");
  EXPECT_EQ(en.devices.pairedWith("Den"), "Paired with Den");
  EXPECT_EQ(en.network.portOptionalDefault(41288), "The port is optional. Default: 41288.");
  // A parameter is never read as a template itself, and keeps its blanks.
  EXPECT_EQ(en.devices.pairedWith(" {name} {{x}} "), "Paired with  {name} {{x}} ");
  // The lowest 64-bit value has no positive counterpart in its own type, so it shows that the
  // digits are formed without negating it there.
  EXPECT_EQ(en.common.countOf(std::numeric_limits<std::int64_t>::min(), 0),
            "-9223372036854775808 of 0");
}

TEST(EnglishTexts, PlainListAndMultiLineTexts) {
  const Texts en(english());
  EXPECT_EQ(en.common.appName(), "Quorvane");
  EXPECT_EQ(en.common.delete_(), "Delete");
  EXPECT_EQ(en.settings.changePath(), "change path");
  EXPECT_EQ(en.network.serverFailureExplanation(),
            "Other devices cannot connect. Select \"Restart Server\" to try again.");
  EXPECT_EQ(en.settings.languageSystem(), en.settings.themeSystem());
  const auto types = en.devices.deviceTypes();
  // The English length is binding: another language's list must also hold seven items, or the
  // English list is used.
  ASSERT_EQ(types.size(), 7U);
  EXPECT_EQ(types[5], "Unknown");
  EXPECT_EQ(types[6], "This Device");
  EXPECT_EQ(en.settings.resetWarning(),
            "Warning:\n- Browse history will be cleared.\n- Paired devices will be removed.\n"
            "- Settings will be reset to their defaults.\n\nRestart the app for these changes to "
            "take effect.");
  // buildEnglish sets this locale itself; it takes none from the caller.
  EXPECT_EQ(en.translations().locale(), L::en);
}

// One fixture mixes three texts that fit, five that each break a different rule, and one path that
// is not a key. A bad text costs only its own key, so its neighbours still show Korean.
TEST(LocaleRoot, MissingOrMisfittingKeysFallBackToEnglishKeyByKey) {
  std::vector<std::string> problems;
  const auto root = Translations::build(L::ko, parseTextFile(R"({
      "common": {"ok": "확인", "countOf": "{total}개 중 {current}", "select": "{name}"},
      "browser": {"percent": "{percent}% {percent}"},
      "devices": {"deviceTypes": ["Android", "iOS"], "pairedWith": "{name}와(과) 페어링됨"},
      "transfers": {"remainingSeconds": {"one": "{count}"}},
      "media": {"gif": ["GIF"]},
      "nowhere": {"key": "x"}})"),
                                        *english(), nullptr, &problems);
  const Texts ko(root);
  EXPECT_EQ(ko.locale(), L::ko) << "a locale root carries its own metadata";
  EXPECT_EQ(ko.common.ok(), "확인");
  // Parameters are bound by name, not by place: the call passes current = 3 and total = 10, and
  // the text puts {total} first.
  EXPECT_EQ(ko.common.countOf(3, 10), "10개 중 3") << "the language's own order";
  EXPECT_EQ(ko.devices.pairedWith("Den"), "Den와(과) 페어링됨");
  // Not given: English.
  EXPECT_EQ(ko.common.cancel(), "Cancel");
  // The getter alone can't tell an inherited text from an own one, as both return a text; hasOwn
  // can.
  EXPECT_FALSE(root->hasOwn(key::common_cancel));
  EXPECT_TRUE(root->hasOwn(key::common_ok));
  // Given in a shape that does not fit the English key: English, and reported.
  EXPECT_EQ(ko.common.select(), "Select");
  // The Korean text names {percent} twice where the key wants it once, so it is refused as a
  // whole.
  EXPECT_EQ(ko.browser.percent(5), "5%");
  EXPECT_EQ(ko.devices.deviceTypes().size(), 7U);
  // The English forms are used, but the rule is still looked up for Korean. There is no built-in
  // one, so the simple rule answers other for 2.
  EXPECT_EQ(ko.transfers.remainingSeconds(2), "~2s remaining");
  EXPECT_EQ(ko.media.gif(), "GIF");
  // Misfits come first, in the order of the key schema rather than the fixture's, which is why
  // remainingSeconds stands before deviceTypes. Paths that are not keys follow, in the file's
  // order.
  const std::vector<std::string> want = {
      "common.select is a template, expected a text",
      "browser.percent does not hold the key's parameters, each once",
      "transfers.remainingSeconds has no \"other\" form",
      "devices.deviceTypes holds 2 items, expected 7",
      "media.gif is a list, expected a text",
      "nowhere.key is not a key",
  };
  EXPECT_EQ(problems, want);
}

TEST(LocaleRoot, ARebuiltRootCarriesTheRuleAndKeepsTheTexts) {
  const auto de = Translations::build(L::de, parseTextFile(R"({"common": {"ok": "OK!"}})"),
                                      *english(), nullptr);
  // The call leaves `de` as it was and returns a second root, so holders of the old pointer keep
  // the old rule.
  const auto rebuilt = de->withCardinalRule(simplePluralRule);
  EXPECT_NE(rebuilt, de);
  EXPECT_EQ(de->meta().cardinalRule, nullptr);
  EXPECT_EQ(rebuilt->meta().cardinalRule, simplePluralRule);
  EXPECT_EQ(rebuilt->locale(), L::de);
  // The own text survives because the new root takes over the entries instead of reading a file
  // again.
  EXPECT_EQ(Texts(rebuilt).common.ok(), "OK!");
}

// Each message is only searched for the expected part, so the rest of the wording may change. For
// faults inside the tree that part begins with the dotted path.
TEST(TextFileFormat, RejectsBrokenFilesWithTheirPath) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"{", "not valid JSON"},
      {"[]", "the file must hold one JSON object"},
      {R"({"common": {"ok": 1}})", "common.ok: expected a text"},
      {R"({"common": {"ok": "a {name"}})", "common.ok: unclosed '{'"},
      {R"({"common": {"ok": "a }"}})", "common.ok: lone '}'"},
      {R"({"common": {"ok": "{1x}"}})", "common.ok: bad parameter name {1x}"},
      {R"({"common": {"ok": ["a", 2]}})", "common.ok: a list holds texts only"},
      {R"({"common": {"ok": {"one": "a", "other": 2}}})",
       "common.ok: a plural form must be a text"},
      {R"({"a.b": "x"})", "a.b: a key name must be non-empty"},
  };
  for (const auto& c : cases) {
    // ADD_FAILURE records the case and lets the loop go on, so one accepted file doesn't hide the
    // others. Only TextFileError is caught: another exception type would end the test.
    try {
      parseTextFile(c.json);
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const TextFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  // Literal braces, and an object that is not all plural categories is a group.
  const auto file = parseTextFile(R"({"g": {"t": "{{x}}", "p": {"one": "a", "other": "b"},
                                          "h": {"one": "a", "x": "b"}}})");
  // Doubled braces are literal, so this has no parameter and counts as a plain text.
  EXPECT_EQ(file.find("g.t")->kind, KeyKind::text);
  // "{{", "x" and "}}" are gathered into one fixed segment, not three.
  EXPECT_EQ(file.find("g.t")->segments.at(0).text, "{x}");
  EXPECT_EQ(file.find("g.p")->kind, KeyKind::plural);
  // The member "x" is not a category, so "h" becomes a group, and even its "one" turns into a
  // separate key, "g.h.one".
  EXPECT_EQ(file.find("g.h.x")->kind, KeyKind::text) << "not all plural categories: a group";
}

}  // namespace
}  // namespace qv::i18n
