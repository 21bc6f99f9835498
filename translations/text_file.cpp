/*
 * Turns the JSON of one language into a flat list of dotted paths with typed values. parseTextFile
 * checks the root and hands it to collect, which walks the groups recursively and decides from
 * each value's JSON type, and for objects from their member names, what kind of key it is. Strings
 * and plural forms pass through parseTemplate, which splits them into fixed texts and parameters.
 * The first fault throws TextFileError, so a caller gets the whole file or nothing. Whether a path
 * is a known key, or a plural has its "other" form, is not checked here but when a root is built.
 */
#include "translations/text_file.hpp"

#include <boost/json.hpp>

namespace qv::i18n {

namespace json = boost::json;

namespace {

// The position is the enum value: names and categories are converted by index and cast, so this
// order must match PluralCategory.
constexpr std::array<std::string_view, kPluralCategoryCount> kCategoryNames = {
    "zero", "one", "two", "few", "many", "other"};

// Deeper trees than this are a broken file, not a layout anybody means.
constexpr int kMaxDepth = 8;

// Plain ASCII ranges keep the result independent of the C locale and refuse the bytes of non-ASCII
// letters. Underscores are refused too.
bool isIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isIdentifierChar(char c) {
  return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// One member that is not a category is enough to make the object a group. An empty object is a
// group as well and adds no entries.
bool isPluralObject(const json::object& object) {
  if (object.empty()) return false;
  for (const auto& member : object) {
    if (!pluralCategoryFromName(member.key())) return false;
  }
  return true;
}

std::string joinPath(const std::string& prefix, std::string_view name) {
  return prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
}

// parseTemplate knows only the string, so its error is caught here and thrown again with the key's
// path in front.
TextValue stringValue(const std::string& path, std::string_view text) {
  TextValue value;
  value.source = std::string(text);
  try {
    value.segments = parseTemplate(text);
  } catch (const TextFileError& e) {
    throw TextFileError(path + ": " + e.what());
  }
  bool anyParameter = false;
  for (const auto& s : value.segments) anyParameter = anyParameter || s.isParameter;
  value.kind = anyParameter ? KeyKind::textTemplate : KeyKind::text;
  return value;
}

void collect(const json::object& object, const std::string& prefix, int depth, TextFile& out) {
  // The root has depth 0, so eight groups may be nested inside it and the ninth throws. This also
  // bounds the recursion.
  if (depth > kMaxDepth) throw TextFileError(prefix + ": nested too deeply");
  for (const auto& member : object) {
    const std::string_view name(member.key().data(), member.key().size());
    // A dot in a name would make paths ambiguous: {"a.b": "x"} and {"a": {"b": "x"}} would both
    // give "a.b".
    if (name.empty() || name.find('.') != std::string_view::npos) {
      throw TextFileError(joinPath(prefix, name) + ": a key name must be non-empty, without '.'");
    }
    const std::string path = joinPath(prefix, name);
    const json::value& v = member.value();
    if (v.is_string()) {
      out.entries.emplace_back(path, stringValue(path, std::string_view(v.get_string())));
    } else if (v.is_array()) {
      TextValue value;
      value.kind = KeyKind::list;
      // List items are stored as written, without template parsing, so braces have no meaning in
      // them.
      for (const auto& item : v.get_array()) {
        if (!item.is_string()) throw TextFileError(path + ": a list holds texts only");
        value.items.emplace_back(std::string_view(item.get_string()));
      }
      out.entries.emplace_back(path, std::move(value));
    } else if (v.is_object() && isPluralObject(v.get_object())) {
      TextValue value;
      value.kind = KeyKind::plural;
      for (const auto& form : v.get_object()) {
        if (!form.value().is_string()) throw TextFileError(path + ": a plural form must be a text");
        // The optional holds a value here, because isPluralObject has already looked up each
        // member's name.
        const auto category = *pluralCategoryFromName(form.key());
        const auto index = static_cast<std::size_t>(category);
        const std::string_view text(form.value().get_string());
        value.forms[index] = std::string(text);
        // The longer path, such as "transfers.remainingSeconds.one", serves only the error
        // message; just the segments are kept.
        value.formSegments[index] =
            stringValue(path + "." + std::string(form.key()), text).segments;
      }
      out.entries.emplace_back(path, std::move(value));
    } else if (v.is_object()) {
      collect(v.get_object(), path, depth + 1, out);
    } else {
      // Numbers, booleans and null end up here.
      throw TextFileError(path + ": expected a text, a list, a plural object or a group");
    }
  }
}

}  // namespace

std::string_view keyKindName(KeyKind kind) {
  switch (kind) {
    case KeyKind::text:
      return "text";
    case KeyKind::textTemplate:
      return "template";
    case KeyKind::list:
      return "list";
    case KeyKind::plural:
      return "plural";
  }
  return "?";
}

// Indexes without a check, so the value must be one of the enumerators.
std::string_view pluralCategoryName(PluralCategory category) {
  return kCategoryNames[static_cast<std::size_t>(category)];
}

std::optional<PluralCategory> pluralCategoryFromName(std::string_view name) {
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    if (kCategoryNames[i] == name) return static_cast<PluralCategory>(i);
  }
  return std::nullopt;
}

// Scans once from left to right and gathers literal characters until a parameter or the end cuts
// them off.
std::vector<TemplateSegment> parseTemplate(std::string_view source) {
  std::vector<TemplateSegment> segments;
  std::string literal;
  auto flush = [&] {
    // Skipping an empty literal means that "{a}{b}" gives two parameters with no empty piece
    // between them.
    if (!literal.empty()) segments.push_back({false, std::move(literal)});
    literal.clear();
  };
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    // Doubled braces are tested before single ones. In "{{{name}}}" the first two give a literal
    // "{", then {name} is a parameter, and the last two give a literal "}".
    if (c == '{' && i + 1 < source.size() && source[i + 1] == '{') {
      literal += '{';
      ++i;
    } else if (c == '}' && i + 1 < source.size() && source[i + 1] == '}') {
      literal += '}';
      ++i;
    } else if (c == '{') {
      const auto close = source.find('}', i + 1);
      if (close == std::string_view::npos) {
        throw TextFileError("unclosed '{' (write \"{{\" for a literal brace)");
      }
      // For "{name}" at the start, i is 0 and close is 5, so four characters are taken from
      // position 1. An inner brace, as in "{a{b}", ends up in the name and is refused.
      const auto name = source.substr(i + 1, close - i - 1);
      bool valid = !name.empty() && isIdentifierStart(name.front());
      for (char n : name) valid = valid && isIdentifierChar(n);
      if (!valid) throw TextFileError("bad parameter name {" + std::string(name) + "}");
      flush();
      segments.push_back({true, std::string(name)});
      // The loop's own increment then steps past the closing brace.
      i = close;
    } else if (c == '}') {
      throw TextFileError("lone '}' (write \"}}\" for a literal brace)");
    } else {
      literal += c;
    }
  }
  flush();
  return segments;
}

std::vector<std::string> templateParameters(const std::vector<TemplateSegment>& segments) {
  std::vector<std::string> names;
  for (const auto& s : segments) {
    if (s.isParameter) names.push_back(s.text);
  }
  return names;
}

PluralSet TextValue::supplied() const {
  PluralSet set;
  for (std::size_t i = 0; i < kPluralCategoryCount; ++i) {
    if (forms[i]) set.add(static_cast<PluralCategory>(i));
  }
  return set;
}

// The pointer leads into `entries`, so it lasts only as long as that vector is neither changed nor
// destroyed.
const TextValue* TextFile::find(std::string_view path) const {
  for (const auto& [p, value] : entries) {
    if (p == path) return &value;
  }
  return nullptr;
}

TextFile parseTextFile(std::string_view text) {
  boost::system::error_code ec;
  // With the error code, a syntax error comes back as a value and can be turned into the
  // TextFileError that callers expect.
  const json::value root = json::parse(json::string_view(text.data(), text.size()), ec);
  if (ec) throw TextFileError("not valid JSON: " + ec.message());
  if (!root.is_object()) throw TextFileError("the file must hold one JSON object");
  TextFile file;
  collect(root.get_object(), "", 0, file);
  return file;
}

}  // namespace qv::i18n
