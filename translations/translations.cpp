/*
 * Compiles parsed text files against the key schema and answers lookups in the resulting root. A
 * key's position in the schema is its KeyId, and the entries and own flags of a root are indexed
 * by it. The English root has to be built first, since the others take its entries for keys they
 * lack or give in a wrong shape. A root is const once built, so roots can share entries, and a
 * change of rule makes a new root. A plural lookup picks a category by the rule, then a form, and
 * joins its pieces with the digits.
 */
#include "translations/translations.hpp"

#include <charconv>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "platform/logger/logger.hpp"

namespace qv::i18n {

namespace {

const log::Logger kLog("Translations");

constexpr std::int64_t kFrenchManyStep = 1'000'000;

// Parameter names are resolved to indexes at build time, so a translation may reorder them while
// callers pass arguments in the key's order.
struct Piece {
  std::string literal;
  int parameter = -1;  // index into the key's parameters, or -1 for a fixed piece
};

// Negation is done in the unsigned type, where it wraps: -3 becomes 3, and the lowest 64-bit value
// becomes 9223372036854775808, which the signed type could not hold.
std::uint64_t magnitude(std::int64_t n) {
  return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

// Counts of 0 come here first in most rules, so that a language with a "zero" form gets it and the
// others a category named by the rule.
PluralCategory zeroOr(PluralSet supplied, PluralCategory otherwise) {
  return supplied.has(PluralCategory::zero) ? PluralCategory::zero : otherwise;
}

// Answers one for 1 even when that form isn't supplied; Translations::plural then falls back to
// other.
PluralCategory oneOrOtherRule(std::int64_t count, PluralSet supplied) {
  if (count == 0) return zeroOr(supplied, PluralCategory::other);
  return count == 1 ? PluralCategory::one : PluralCategory::other;
}

PluralCategory frenchRule(std::int64_t count, PluralSet supplied) {
  // Has to precede the million test, as 0 % 1'000'000 is also 0 and would give many.
  if (count == 0) {
    if (supplied.has(PluralCategory::zero)) return PluralCategory::zero;
    return supplied.has(PluralCategory::one) ? PluralCategory::one : PluralCategory::other;
  }
  if (count == 1) return PluralCategory::one;
  // 3'000'000 gives many and 1'500'000 gives other. The remainder of a negative multiple is 0 too,
  // so -1'000'000 is many.
  if (count % kFrenchManyStep == 0) return PluralCategory::many;
  return PluralCategory::other;
}

// Russian and Ukrainian share the rule.
PluralCategory eastSlavicRule(std::int64_t count, PluralSet supplied) {
  if (count == 0) return zeroOr(supplied, PluralCategory::other);
  const auto n = magnitude(count);
  const auto r10 = n % 10;
  const auto r100 = n % 100;
  // 21 and 101 pass; 11 and 111 leave 11 modulo 100 and go on to many. The sign plays no part, so
  // -21 is one as well.
  if (r10 == 1 && r100 != 11) return PluralCategory::one;
  // 22 to 24 are few, while 12 to 14 and 112 to 114 are many.
  if (r10 >= 2 && r10 <= 4 && !(r100 >= 12 && r100 <= 14)) return PluralCategory::few;
  return PluralCategory::many;
}

PluralCategory polishRule(std::int64_t count, PluralSet supplied) {
  if (count == 0) return zeroOr(supplied, PluralCategory::other);
  // Compares the whole count, not its last digit: 21 fails here and below and gives many, where
  // the Russian rule gives one.
  if (count == 1) return PluralCategory::one;
  const auto n = magnitude(count);
  const auto r10 = n % 10;
  const auto r100 = n % 100;
  if (r10 >= 2 && r10 <= 4 && !(r100 >= 12 && r100 <= 14)) return PluralCategory::few;
  return PluralCategory::many;
}

PluralCategory czechRule(std::int64_t count, PluralSet supplied) {
  if (count == 0) return zeroOr(supplied, PluralCategory::other);
  if (count == 1) return PluralCategory::one;
  // Also the whole count, so 22 is other, and so are negative counts.
  if (count >= 2 && count <= 4) return PluralCategory::few;
  return PluralCategory::other;
}

PluralCategory arabicRule(std::int64_t count, PluralSet supplied) {
  if (count == 0) return zeroOr(supplied, PluralCategory::other);
  if (count == 1) return PluralCategory::one;
  if (count == 2) return PluralCategory::two;
  // From here only the last two digits matter: 103 leaves 3 and is few, 111 leaves 11 and is many.
  // 100, 101 and 102 leave 0 to 2 and drop to other.
  const auto r100 = magnitude(count) % 100;
  if (r100 >= 3 && r100 <= 10) return PluralCategory::few;
  if (r100 >= 11) return PluralCategory::many;
  return PluralCategory::other;
}

PluralCategory hebrewRule(std::int64_t count, PluralSet supplied) {
  if (count == 0) return zeroOr(supplied, PluralCategory::other);
  if (count == 1) return PluralCategory::one;
  if (count == 2) return PluralCategory::two;
  return PluralCategory::other;
}

// The supplied set can change the answer only for 0; 1 is other here, unlike in the rules above.
PluralCategory otherOnlyRule(std::int64_t count, PluralSet supplied) {
  return count == 0 ? zeroOr(supplied, PluralCategory::other) : PluralCategory::other;
}

struct BuiltInRule {
  std::string_view languageCode;
  PluralRule rule;
};

// A language not listed here makes pluralRuleFor warn and use the simple rule, unless its root
// carries a rule.
constexpr BuiltInRule kBuiltInPluralRules[] = {
    {"ar", arabicRule},     {"cs", czechRule},     {"de", oneOrOtherRule}, {"en", oneOrOtherRule},
    {"es", oneOrOtherRule}, {"fr", frenchRule},    {"he", hebrewRule},     {"it", oneOrOtherRule},
    {"ja", otherOnlyRule},  {"pl", polishRule},    {"ru", eastSlavicRule}, {"sv", oneOrOtherRule},
    {"uk", eastSlavicRule}, {"vi", otherOnlyRule},
};

std::vector<Piece> toPieces(const std::vector<TemplateSegment>& segments, const KeySpec& spec) {
  std::vector<Piece> pieces;
  for (const auto& s : segments) {
    if (!s.isParameter) {
      pieces.push_back({s.text, -1});
      continue;
    }
    // An unknown name would stay at -1 with an empty literal and print nothing. compile calls
    // sameParameters first, so such a name doesn't get this far.
    int index = -1;
    for (std::size_t i = 0; i < spec.parameterCount; ++i) {
      if (spec.parameters[i] == s.text) index = static_cast<int>(i);
    }
    pieces.push_back({{}, index});
  }
  return pieces;
}

// Whether the parameters are exactly the key's, each once.
bool sameParameters(const std::vector<TemplateSegment>& segments, const KeySpec& spec) {
  // Equal sizes and each key parameter seen exactly once together rule out repeats, gaps and
  // foreign names. For a key with the one parameter {percent}, a text holding it twice already
  // fails on the size, 2 against 1.
  auto names = templateParameters(segments);
  if (names.size() != spec.parameterCount) return false;
  for (std::size_t i = 0; i < spec.parameterCount; ++i) {
    std::size_t seen = 0;
    for (const auto& n : names) seen += n == spec.parameters[i] ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}

// Arguments are appended as they come and not scanned for braces. An index past the end of the
// list adds nothing.
void join(std::string& out, const std::vector<Piece>& pieces,
          std::initializer_list<std::string_view> arguments) {
  for (const auto& p : pieces) {
    if (p.parameter < 0) {
      out += p.literal;
    } else if (static_cast<std::size_t>(p.parameter) < arguments.size()) {
      out += *(arguments.begin() + p.parameter);
    }
  }
}

}  // namespace

// One key's compiled text. Only the members for its kind are filled, so reading it as another kind
// finds empty members. Roots hold entries through pointers to const, and one entry may belong to
// several roots.
struct Translations::Entry {
  KeyKind kind = KeyKind::text;
  std::string text;
  std::vector<Piece> pieces;
  std::vector<std::string> items;
  std::array<std::optional<std::vector<Piece>>, kPluralCategoryCount> forms;
  PluralSet supplied;
};

namespace {

// Answers none, with the reason in `problem`, when the value does not fit the key.
std::shared_ptr<const Translations::Entry> compile(const KeySpec& spec, const TextValue& value,
                                                   const Translations::Entry* english,
                                                   std::string& problem) {
  auto entry = std::make_shared<Translations::Entry>();
  entry->kind = spec.kind;
  // Checked first because the switch below goes by the key's kind and then reads the matching
  // members of the value.
  if (value.kind != spec.kind) {
    problem = "is a " + std::string(keyKindName(value.kind)) + ", expected a " +
              std::string(keyKindName(spec.kind));
    return nullptr;
  }
  switch (spec.kind) {
    case KeyKind::text:
      entry->text = value.source;
      break;
    case KeyKind::textTemplate:
      if (!sameParameters(value.segments, spec)) {
        problem = "does not hold the key's parameters, each once";
        return nullptr;
      }
      entry->pieces = toPieces(value.segments, spec);
      break;
    case KeyKind::list:
      // `english` is null only while the English root itself is built, so the English list sets
      // the length for the others.
      if (english && english->items.size() != value.items.size()) {
        problem = "holds " + std::to_string(value.items.size()) + " items, expected " +
                  std::to_string(english->items.size());
        return nullptr;
      }
      entry->items = value.items;
      break;
    case KeyKind::plural:
      // Required because plural falls back to this form whenever the rule picks a category that
      // isn't supplied.
      if (!value.forms[static_cast<std::size_t>(PluralCategory::other)]) {
        problem = "has no \"other\" form";
        return nullptr;
      }
      for (std::size_t i = 0; i < kPluralCategoryCount; ++i) {
        // A missing category other than "other" is no fault. One bad form, however, refuses the
        // whole plural, including its good forms.
        if (!value.forms[i]) continue;
        if (!sameParameters(value.formSegments[i], spec)) {
          problem = "form \"" + std::string(pluralCategoryName(static_cast<PluralCategory>(i))) +
                    "\" does not hold {count} once";
          return nullptr;
        }
        entry->forms[i] = toPieces(value.formSegments[i], spec);
      }
      // Kept for the rules, which need to know if there is a "zero" or "one" form.
      entry->supplied = value.supplied();
      break;
  }
  return entry;
}

using FileIndex = std::unordered_map<std::string_view, const TextValue*>;

// Both the keys and the pointers lead into `file`, which must outlive the index and stay
// unchanged.
FileIndex indexOf(const TextFile& file) {
  FileIndex index;
  index.reserve(file.entries.size());
  for (const auto& [path, value] : file.entries) index.emplace(path, &value);
  return index;
}

const TextValue* find(const FileIndex& index, std::string_view path) {
  const auto it = index.find(path);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

std::optional<KeyId> keyIdOf(std::string_view path) {
  // Filled on the first call and kept for the rest of the run. The map's keys are views, so the
  // schema's paths must stay alive as long.
  static const std::map<std::string_view, KeyId, std::less<>> index = [] {
    std::map<std::string_view, KeyId, std::less<>> m;
    const auto schema = keySchema();
    for (std::size_t i = 0; i < schema.size(); ++i)
      m.emplace(schema[i].path, static_cast<KeyId>(i));
    return m;
  }();
  const auto it = index.find(path);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

std::string formatInteger(std::int64_t value) {
  // The longest result, the lowest 64-bit value, takes 20 characters with its sign, so the
  // conversion always fits. to_chars ignores the locale and adds no grouping: 12345 stays "12345".
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

Translations::Translations(TranslationsMeta meta, std::vector<std::shared_ptr<const Entry>> entries,
                           std::vector<bool> own)
    : meta_(meta), entries_(std::move(entries)), own_(std::move(own)) {}

// Throws on the first key that is missing or misfits, since there is nothing to fall back to. A
// finished English root therefore has an entry for every key, which build relies on. Extra paths
// in the file are ignored.
std::shared_ptr<const Translations> Translations::buildEnglish(const TextFile& file) {
  const auto schema = keySchema();
  const auto index = indexOf(file);
  std::vector<std::shared_ptr<const Entry>> entries(schema.size());
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const TextValue* value = find(index, schema[i].path);
    // This wording stays if the path isn't found; compile replaces it when the value doesn't fit.
    std::string problem = "is missing";
    if (value) entries[i] = compile(schema[i], *value, nullptr, problem);
    if (!entries[i]) {
      throw TextFileError("English text " + std::string(schema[i].path) + " " + problem);
    }
  }
  // The null rule leaves plural to look the English one up by language code.
  return std::make_shared<const Translations>(TranslationsMeta{AppLocale::en, nullptr},
                                              std::move(entries),
                                              std::vector<bool>(schema.size(), true));
}

// Doesn't throw for a text that fails to fit: the key gets the English entry, and the reason goes
// to `problems` if the caller gave a list. The texts that do fit are kept.
std::shared_ptr<const Translations> Translations::build(AppLocale locale, const TextFile& file,
                                                        const Translations& english,
                                                        PluralRule cardinalRule,
                                                        std::vector<std::string>* problems) {
  const auto schema = keySchema();
  std::vector<std::shared_ptr<const Entry>> entries(schema.size());
  std::vector<bool> own(schema.size(), false);
  const auto index = indexOf(file);
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const TextValue* value = find(index, schema[i].path);
    if (value) {
      std::string problem;
      entries[i] = compile(schema[i], *value, english.entries_[i].get(), problem);
      if (!entries[i] && problems) problems->push_back(std::string(schema[i].path) + " " + problem);
    }
    // Must be recorded before the next line fills the gap, or inherited keys would count as own
    // ones.
    own[i] = entries[i] != nullptr;
    // Shares the English entry instead of copying it, so it stays alive even if the English root
    // goes away.
    if (!entries[i]) entries[i] = english.entries_[i];
  }
  if (problems) {
    // Runs after the key loop, so unknown paths are listed last. They don't affect the root.
    for (const auto& [path, value] : file.entries) {
      if (!keyIdOf(path)) problems->push_back(path + " is not a key");
    }
  }
  return std::make_shared<const Translations>(TranslationsMeta{locale, cardinalRule},
                                              std::move(entries), std::move(own));
}

std::shared_ptr<const Translations> Translations::withCardinalRule(PluralRule rule) const {
  // Copies the vector of pointers but not the entries, so both roots read the same texts and
  // differ only in the rule.
  return std::make_shared<const Translations>(TranslationsMeta{meta_.locale, rule}, entries_, own_);
}

// The id is used as an index without a check. The view points into the entry and is valid only
// while some root still holds it.
std::string_view Translations::text(KeyId id) const {
  return entries_[id]->text;
}

std::string Translations::format(KeyId id,
                                 std::initializer_list<std::string_view> arguments) const {
  std::string out;
  join(out, entries_[id]->pieces, arguments);
  return out;
}

std::span<const std::string> Translations::list(KeyId id) const {
  return entries_[id]->items;
}

// Example for a Russian root without its own rule: 21 picks one, digits is "21", and "осталась
// ~{count} с" becomes "осталась ~21 с".
std::string Translations::plural(KeyId id, std::int64_t count) const {
  const Entry& entry = *entries_[id];
  // Looked up on each call and not stored, so a language without a rule logs its warning each
  // time. A rule set in the root skips the lookup and the warning.
  const PluralRule rule =
      meta_.cardinalRule ? meta_.cardinalRule : pluralRuleFor(languageCode(meta_.locale));
  const auto chosen = static_cast<std::size_t>(rule(count, entry.supplied));
  const auto other = static_cast<std::size_t>(PluralCategory::other);
  const auto digits = formatInteger(count);
  // With count 1 and only an "other" form, a rule that answers one finds no form there, and
  // "x{count}" gives "x1".
  const auto& form = entry.forms[chosen] ? entry.forms[chosen] : entry.forms[other];
  // Reached when the key isn't a plural, since compile accepts no plural without "other".
  if (!form) return digits;
  std::string out;
  join(out, *form, {digits});
  return out;
}

bool Translations::hasOwn(KeyId id) const {
  return own_[id];
}

// Unlike the built-in rule for English, it looks at the supplied set for 1 as well, so it answers
// one only if that form exists.
PluralCategory simplePluralRule(std::int64_t count, PluralSet supplied) {
  if (count == 0) return zeroOr(supplied, PluralCategory::other);
  if (count == 1) {
    return supplied.has(PluralCategory::one) ? PluralCategory::one : PluralCategory::other;
  }
  return PluralCategory::other;
}

// Codes are matched exactly. Null means there is no rule, and unlike pluralRuleFor this lookup
// logs nothing.
PluralRule builtInPluralRule(std::string_view languageCode) {
  for (const auto& entry : kBuiltInPluralRules) {
    if (entry.languageCode == languageCode) return entry.rule;
  }
  return nullptr;
}

// Ends in simplePluralRule when the table has no match, so the result is not null and plural can
// call it without a check.
PluralRule pluralRuleFor(std::string_view languageCode) {
  if (const auto rule = builtInPluralRule(languageCode)) return rule;
  kLog.warning("Resolver for <lang = " + std::string(languageCode) +
               "> not specified! Please configure it via LocaleSettings.setPluralResolver. A "
               "fallback is used now.");
  return simplePluralRule;
}

}  // namespace qv::i18n
