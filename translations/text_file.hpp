#pragma once
// Reading one language's text file: a JSON tree of groups whose leaves are the keys.
//
//   text      "Cancel"
//   template  "Paired with {name}"          named parameters in braces; "{{" and "}}" are
//                                           literal braces
//   list      ["Android", "iOS", ...]
//   plural    {"one": "~{count}s remaining", "other": "~{count}s remaining"}
//             (an object whose members are all plural categories; "other" is required)
//
// Keys are addressed by their dotted path ("devices.pairedWith").

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::i18n {

class TextFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class KeyKind { text, textTemplate, list, plural };
std::string_view keyKindName(KeyKind kind);

// The standard (CLDR) cardinal categories.
enum class PluralCategory : std::uint8_t { zero, one, two, few, many, other };
inline constexpr std::size_t kPluralCategoryCount = 6;
std::string_view pluralCategoryName(PluralCategory category);
std::optional<PluralCategory> pluralCategoryFromName(std::string_view name);

// Which categories a plural text supplies.
class PluralSet {
 public:
  constexpr PluralSet() = default;
  constexpr bool has(PluralCategory c) const { return (bits_ >> static_cast<int>(c)) & 1U; }
  constexpr void add(PluralCategory c) {
    bits_ |= static_cast<std::uint8_t>(1U << static_cast<int>(c));
  }
  constexpr bool operator==(const PluralSet&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

// One piece of a template: a fixed text or a parameter.
struct TemplateSegment {
  bool isParameter = false;
  std::string text;  // the fixed text, or the parameter's name

  bool operator==(const TemplateSegment&) const = default;
};

// Adjacent fixed texts are merged and empty ones dropped, so pieces and parameters
// alternate as written.
std::vector<TemplateSegment> parseTemplate(std::string_view source);
// Parameter names in the order they appear (repeats kept).
std::vector<std::string> templateParameters(const std::vector<TemplateSegment>& segments);

struct TextValue {
  KeyKind kind = KeyKind::text;
  std::string source;                                                  // text and template
  std::vector<TemplateSegment> segments;                               // text and template
  std::vector<std::string> items;                                      // list
  std::array<std::optional<std::string>, kPluralCategoryCount> forms;  // plural
  std::array<std::vector<TemplateSegment>, kPluralCategoryCount> formSegments;

  PluralSet supplied() const;
};

struct TextFile {
  std::vector<std::pair<std::string, TextValue>> entries;  // in the file's order

  const TextValue* find(std::string_view path) const;
};

// Throws TextFileError naming the path and the fault.
TextFile parseTextFile(std::string_view json);

}  // namespace qv::i18n
