/*
 * Turns a preference map into JSON text and back, with a one-member object around each value whose
 * key names its type. Decoding checks the outer object, the format number and the values object in
 * that order, then hands each entry to decodeEntry; the first problem throws, so a caller gets a
 * whole map or none. Encoding picks the tag from the variant's held type. The two directions share
 * the tag constants, and a new value type needs a branch in both as well as a name in
 * preferenceTypeName.
 */
#include "platform/prefs/preference_file.hpp"

#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <limits>

namespace qv {
namespace {

namespace json = boost::json;

// Decoding accepts exactly this number, so raising it makes files written before unreadable unless
// the check in decodePreferenceFile changes too.
constexpr std::int64_t kFormatVersion = 1;
constexpr const char* kFormatKey = "format";
constexpr const char* kValuesKey = "values";
constexpr const char* kStringTag = "string";
constexpr const char* kStringListTag = "stringList";
constexpr const char* kBoolTag = "bool";
constexpr const char* kIntTag = "int";
constexpr const char* kDoubleTag = "double";

[[noreturn]] void fail(std::string_view key, std::string_view why) {
  throw PreferenceFormatError("preference file: \"" + std::string(key) + "\": " + std::string(why));
}

PreferenceValue decodeEntry(std::string_view key, const json::value& entry) {
  const json::object* tagged = entry.if_object();
  // An empty object or a second member is refused, which also makes reading the first member below
  // valid.
  if (!tagged || tagged->size() != 1) fail(key, "not an object with one type tag");
  const auto& [tag, value] = *tagged->begin();
  if (tag == kStringTag) {
    if (!value.is_string()) fail(key, "string tag without a string");
    return std::string(value.get_string());
  }
  if (tag == kStringListTag) {
    const json::array* items = value.if_array();
    if (!items) fail(key, "stringList tag without an array");
    std::vector<std::string> list;
    list.reserve(items->size());
    for (const auto& item : *items) {
      if (!item.is_string()) fail(key, "stringList holds a non-string");
      list.emplace_back(item.get_string());
    }
    return list;
  }
  if (tag == kBoolTag) {
    if (!value.is_bool()) fail(key, "bool tag without a boolean");
    return value.get_bool();
  }
  if (tag == kIntTag) {
    // The parser stores an integer as int64 when it fits and as uint64 only above that range, so
    // 9223372036854775808 reaches the failure below instead of wrapping to a negative number.
    if (value.is_int64()) return value.get_int64();
    if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(
                                                       std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value.get_uint64());
    }
    fail(key, "int tag without a 64-bit integer");
  }
  if (tag == kDoubleTag) {
    double number = 0;
    if (const json::string* text = value.if_string()) {
      const char* end = text->data() + text->size();
      // from_chars ignores the locale, so the decimal point is a dot everywhere. It stops at the
      // first character it cannot use, hence the test against the end: "12.5x" stops at the x and
      // is refused.
      const auto [stop, error] = std::from_chars(text->data(), end, number);
      if (error != std::errc() || stop != end) fail(key, "double tag without a number");
    } else if (value.is_double()) {
      number = value.get_double();
    } else if (value.is_int64()) {
      // A bare 3 in the file is parsed as an integer but is still a valid double. Integers beyond
      // 53 bits may be rounded here.
      number = static_cast<double>(value.get_int64());
    } else if (value.is_uint64()) {
      number = static_cast<double>(value.get_uint64());
    } else {
      fail(key, "double tag without a number");
    }
    // Needed because from_chars accepts texts such as "inf" and "nan" without an error.
    if (!std::isfinite(number)) fail(key, "double out of range");
    return number;
  }
  fail(key, "unknown type tag");
}

}  // namespace

std::string_view preferenceTypeName(const PreferenceValue& value) {
  // The numbers are positions in the PreferenceValue variant, so reordering its alternatives means
  // reordering these cases.
  switch (value.index()) {
    case 0:
      return "text";
    case 1:
      return "text list";
    case 2:
      return "boolean";
    case 3:
      return "integer";
    default:
      return "double";
  }
}

PreferenceMap decodePreferenceFile(std::string_view text) {
  boost::system::error_code ec;
  json::value root = json::parse(text, ec);
  if (ec) throw PreferenceFormatError("preference file is not JSON: " + ec.message());
  const json::object* top = root.if_object();
  if (!top) throw PreferenceFormatError("preference file is not a JSON object");
  const json::value* format = top->if_contains(kFormatKey);
  // The parser gives a plain 1 as int64, while 1.0 comes out as a double and is refused.
  if (!format || !format->is_int64() || format->get_int64() != kFormatVersion) {
    throw PreferenceFormatError("preference file has no known format version");
  }
  const json::value* values = top->if_contains(kValuesKey);
  if (!values || !values->is_object()) {
    throw PreferenceFormatError("preference file has no values object");
  }
  PreferenceMap result;
  for (const auto& [key, entry] : values->get_object()) {
    result.insert_or_assign(std::string(key), decodeEntry(key, entry));
  }
  return result;
}

std::string encodePreferenceFile(const PreferenceMap& values) {
  json::object encoded;
  encoded.reserve(values.size());
  for (const auto& item : values) {
    // Named members rather than a structured binding: clang 14 cannot capture one.
    const std::string& key = item.first;
    const PreferenceValue& value = item.second;
    json::object entry;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // The types are compared exactly, so a bool cannot slip into the integer branch. The
          // last branch takes whatever is left, at present only double.
          if constexpr (std::is_same_v<T, std::string>) {
            entry[kStringTag] = v;
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            json::array list;
            list.reserve(v.size());
            for (const auto& item : v) list.emplace_back(item);
            entry[kStringListTag] = std::move(list);
          } else if constexpr (std::is_same_v<T, bool>) {
            entry[kBoolTag] = v;
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            entry[kIntTag] = v;
          } else {
            if (!std::isfinite(v)) {
              throw PreferenceError("preference \"" + key + "\": a double must be finite");
            }
            // Written as the shortest text that reads back exactly: JSON number parsing
            // may round long mantissas differently.
            char text[32];
            // The longest shortest-form double, such as -2.2250738585072014e-308, has 24
            // characters, so 32 are enough and the error cannot occur. No terminating zero is
            // written; the length comes from end.
            const auto [end, error] = std::to_chars(text, text + sizeof text, v);
            entry[kDoubleTag] = json::string(text, static_cast<std::size_t>(end - text));
            (void)error;
          }
        },
        value);
    // The map iterates in key order and the JSON object keeps insertion order, so equal maps give
    // the same text.
    encoded[key] = std::move(entry);
  }
  json::object root;
  root[kFormatKey] = kFormatVersion;
  root[kValuesKey] = std::move(encoded);
  return json::serialize(root);
}

}  // namespace qv
