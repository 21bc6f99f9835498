#pragma once
// The texts of one language: an immutable root built from the language's text file, with
// every key the language does not give (or gives in a shape that does not fit the English
// key) taken from English. Read the texts through the typed accessors of texts.hpp.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "translations/locale_state.hpp"
#include "translations/text_file.hpp"

namespace qv::i18n {

using KeyId = std::uint16_t;
inline constexpr std::size_t kMaxTemplateParameters = 4;

// One key as the English file defines it; every language is read against this table.
struct KeySpec {
  std::string_view path;
  KeyKind kind;
  std::array<std::string_view, kMaxTemplateParameters> parameters;
  std::size_t parameterCount;
};
std::span<const KeySpec> keySchema();
std::optional<KeyId> keyIdOf(std::string_view path);

// The embedded text file of a language tag, as shipped.
std::optional<std::string_view> embeddedLanguageFile(std::string_view tag);

// Picks the category for a count from those a text supplies.
using PluralRule = PluralCategory (*)(std::int64_t count, PluralSet supplied);

struct TranslationsMeta {
  AppLocale locale = AppLocale::en;
  PluralRule cardinalRule = nullptr;  // set only by the plural-rule installation
};

// Plain decimal digits, a minus sign when negative, never a grouping separator.
std::string formatInteger(std::int64_t value);

class Translations {
 public:
  struct Entry;

  // The English root; `file` must define every key of the schema.
  static std::shared_ptr<const Translations> buildEnglish(const TextFile& file);
  // A language's root over English. Keys that are missing or do not fit the English key
  // take the English text; `problems` (when given) receives one line per misfit.
  static std::shared_ptr<const Translations> build(AppLocale locale, const TextFile& file,
                                                   const Translations& english,
                                                   PluralRule cardinalRule,
                                                   std::vector<std::string>* problems = nullptr);
  // The same texts with another cardinal rule: a new root.
  std::shared_ptr<const Translations> withCardinalRule(PluralRule rule) const;

  const TranslationsMeta& meta() const { return meta_; }
  AppLocale locale() const { return meta_.locale; }

  std::string_view text(KeyId id) const;
  std::string format(KeyId id, std::initializer_list<std::string_view> arguments) const;
  std::span<const std::string> list(KeyId id) const;
  std::string plural(KeyId id, std::int64_t count) const;

  // Whether this language gives the key itself rather than falling back to English.
  bool hasOwn(KeyId id) const;

  Translations(TranslationsMeta meta, std::vector<std::shared_ptr<const Entry>> entries,
               std::vector<bool> own);

 private:
  TranslationsMeta meta_;
  std::vector<std::shared_ptr<const Entry>> entries_;  // indexed by KeyId
  std::vector<bool> own_;
};

// The current language's root: English while none has been applied. Never fails.
std::shared_ptr<const Translations> currentTranslations();
// The root of a built language; English while that language is not built.
std::shared_ptr<const Translations> builtTranslations(AppLocale locale);

// ---- Plural rules --------------------------------------------------------------------

// 0: zero, else other; 1: one, else other; anything else: other.
PluralCategory simplePluralRule(std::int64_t count, PluralSet supplied);
// The built-in rule of a language code, if there is one.
PluralRule builtInPluralRule(std::string_view languageCode);
// The built-in rule, else the simple rule after printing the fallback warning.
PluralRule pluralRuleFor(std::string_view languageCode);

}  // namespace qv::i18n
