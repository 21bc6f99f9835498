/*
 * Turns plain structs into JSON, log text and hashes and back by walking their described member
 * lists at compile time. Entry points such as fromMap, toMap and toJson call record helpers in
 * detail, which visit the fields in table order and pass each value to a ladder of type tests
 * (decodeValue, encodeValue, appendValueText, hashValue); the ladders call the record helpers
 * again for nested records. Errors travel outwards: each level catches the RecordCodecError by
 * reference, puts its own field, key or index in front of the path and rethrows it, and the entry
 * point adds the record id last. A new field kind needs a branch in each of those four ladders.
 */
#pragma once
// The record mechanism. A record is a plain struct plus one QV_RECORD line naming its
// fields in table order; that line drives fromMap/fromJson, toMap/toJson, equality, hash
// and the text form, for every record alike:
//
//   struct Device {
//     std::string ip;
//     std::int64_t port = 0;
//     std::optional<std::string> deviceModel;   // may be null
//     DeviceType deviceType = DeviceType::unknown;
//   };
//   QV_RECORD(Device, ip, port, deviceModel, deviceType)
//   QV_RECORD_DEFAULTS(FavoriteDevice, allowRead, allowWrite)  // decoding takes the member's
//                                                              // initial value when absent
//
// Field types: std::string, bool, integers, double, DateTime, QV_ENUM enumerations,
// records, std::vector, std::set, std::map<std::string, V>, OrderedMap<V> (JSON objects in
// the map's order), std::optional<V> for fields that may be null, and any type with a
// ValueCodec specialisation. JSON keys are the field
// names; every failure is a RecordCodecError whose path starts at the outermost record id.
//
// copyWith: declare a changes struct whose members are Given<FieldType> with the fields'
// names, describe it with BOOST_DESCRIBE_STRUCT, and forward to applyChanges:
//   device.copyWith({.port = 5, .deviceModel = std::nullopt})
// An absent member keeps the field; std::nullopt clears a field that may be null and keeps
// one that may not.

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/json/array.hpp>
#include <boost/json/conversion.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/date_time.hpp"
#include "records/ordered_map.hpp"
#include "records/record_codec_error.hpp"
#include "records/record_enum.hpp"

// The names must stand in the order in which Type{...} takes its values, because decodeRecord and
// applyChanges pass one initialiser per listed name. Two swapped fields of the same type would
// still compile and exchange their values. The generated function is found by argument-dependent
// lookup, so the line belongs in the type's own namespace.
#define QV_RECORD(Type, ...)                                            \
  BOOST_DESCRIBE_STRUCT(Type, (), (__VA_ARGS__))                        \
  [[maybe_unused]] constexpr std::string_view qvRecordId(const Type*) { \
    return #Type;                                                       \
  }

// The names are kept as one string, here "allowRead, allowWrite", which listsName splits at
// compile time. A JSON null counts as absent for these fields too; see decodeMember.
#define QV_RECORD_DEFAULTS(Type, ...)                                         \
  [[maybe_unused]] constexpr std::string_view qvRecordDefaults(const Type*) { \
    return #__VA_ARGS__;                                                      \
  }

// Fields whose values are secrets (keys, pairing identifiers, tokens): the text form, which
// is meant for logs, shows them as "***". JSON, equality and hash are unaffected.
#define QV_RECORD_SECRETS(Type, ...)                                         \
  [[maybe_unused]] constexpr std::string_view qvRecordSecrets(const Type*) { \
    return #__VA_ARGS__;                                                     \
  }

namespace qv {

// Both halves are needed: a struct that is only described, such as a changes struct for copyWith,
// has no qvRecordId and so does not count as a record.
template <class T>
concept Record = std::is_class_v<T> && boost::describe::has_describe_members<T>::value &&
    requires(const T* p) {
  { qvRecordId(p) } -> std::convertible_to<std::string_view>;
};

// Customisation point for a field type of its own. A specialisation provides
//   static constexpr std::string_view kName;            // for texts and errors
//   static constexpr bool kEncodable;
//   static boost::json::value encode(const T&);         // when encodable
//   static T decode(const boost::json::value&);         // when encodable; never given null
//   static void appendText(std::string&, const T&);
//   static std::size_t hash(const T&);                  // consistent with operator==
//   static bool isNull(const T&);                       // optional: encodes as null
// Failures inside encode/decode go through failDecode/failEncode.
template <class T>
struct ValueCodec;

// For a type without a specialisation ValueCodec<T> is incomplete, which makes this false instead
// of an error. A specialisation must be declared before the type is first used in a record
// operation, since the answer may not change later in the program.
template <class T>
concept CustomValue = requires {
  { ValueCodec<T>::kEncodable } -> std::convertible_to<bool>;
};

// Being noreturn lets a branch of a value-returning function end in this call without a return
// statement.
[[noreturn]] void failDecode(std::string cause);
[[noreturn]] void failEncode(std::string cause);

// Marks a copyWith argument; default-constructed means "not given".
template <class T>
class Given;

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSet : std::false_type {};
template <class T, class C, class A>
struct IsSet<std::set<T, C, A>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class V, class C, class A>
struct IsTextMap<std::map<std::string, V, C, A>> : std::true_type {};
template <class V>
struct IsTextMap<OrderedMap<V>> : std::true_type {};

// signed char and unsigned char still pass, so a std::uint8_t field is read and written as a
// number. The excluded types are also the ones std::in_range does not accept, which decodeValue
// relies on.
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                  !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

// The hash of an empty optional, so that a null field still takes part in the running seed. A real
// value may hash to the same number; equality tells them apart.
constexpr std::size_t kNullHash = 0x5bd1e995u;

// The result depends on order, so the same values in other positions normally hash differently:
// seed 1 with value 0 gives a number ending in hex 7c54, seed 0 with value 1 one ending in 7c16.
// Overflow simply wraps, as the arithmetic is unsigned.
constexpr std::size_t hashCombine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

[[noreturn]] void failType(std::string_view expected, const boost::json::value& found);
// A bounded, escaped quotation of outside text for error causes.
std::string quoted(std::string_view text);
std::string jsonText(const boost::json::value& value);

std::string decodeText(const boost::json::value& value);
bool decodeBool(const boost::json::value& value);
std::int64_t decodeSigned(const boost::json::value& value);
std::uint64_t decodeUnsigned(const boost::json::value& value);
double decodeReal(const boost::json::value& value);
DateTime decodeDateTime(const boost::json::value& value);
boost::json::value encodeReal(double value);
void appendReal(std::string& out, double value);
std::size_t hashReal(double value);
std::size_t hashText(std::string_view text);

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

// Takes the field type out of a pointer to member. The descriptor's pointer is a constexpr and
// therefore const object, so FieldType strips that const first; otherwise the specialisation would
// not match.
template <class P>
struct MemberPointee;
template <class C, class M>
struct MemberPointee<M C::*> {
  using type = M;
};

// The field type behind a member descriptor.
template <class D>
using FieldType = typename MemberPointee<std::remove_cv_t<decltype(D::pointer)>>::type;

// The test is made when this template is instantiated, and a record without the macro is no error
// but yields an empty list. The macro must therefore be visible before the record is first
// decoded.
template <class T>
constexpr std::string_view recordDefaults() {
  if constexpr (requires(const T* p) { qvRecordDefaults(p); }) {
    return qvRecordDefaults(static_cast<const T*>(nullptr));
  } else {
    return {};
  }
}

// Found in the same way as the defaults. If QV_RECORD_SECRETS is not visible here the list is
// empty and the fields print in full, so keep that line directly beside the record's QV_RECORD.
template <class T>
constexpr std::string_view recordSecrets() {
  if constexpr (requires(const T* p) { qvRecordSecrets(p); }) {
    return qvRecordSecrets(static_cast<const T*>(nullptr));
  } else {
    return {};
  }
}

// The same text whatever the value, so a log shows neither its length nor whether a string is
// empty.
inline constexpr std::string_view kSecretText = "***";

constexpr bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Whether `name` is one of the comma-separated names in `list`.
constexpr bool listsName(std::string_view list, std::string_view name) {
  // With the list "allowRead, allowWrite" and the name allowWrite, the first comma is at 9,
  // allowRead does not match, and ten characters are dropped. The rest, " allowWrite", has no
  // comma, so substr takes all of it, the blank is trimmed and the names match.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && isBlank(item.front())) item.remove_prefix(1);
    while (!item.empty() && isBlank(item.back())) item.remove_suffix(1);
    if (item == name) return true;
    // Needed to end the loop after the last name: npos + 1 wraps to 0, so remove_prefix would drop
    // nothing and the same item would be tested again without end.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Counts the fields of T that appear in the list, while countNames counts the entries of the list.
// The two differ when an entry is misspelt or repeated: for "allowRead, allowWrit" they give 1 and
// 2, and the static_assert comparing them stops the build.
template <class T>
constexpr std::size_t countListed(std::string_view list) {
  std::size_t count = 0;
  boost::mp11::mp_for_each<Members<T>>([&](auto d) { count += listsName(list, d.name); });
  return count;
}

constexpr std::size_t countNames(std::string_view list) {
  std::size_t count = 0;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && isBlank(item.front())) item.remove_prefix(1);
    if (!item.empty()) ++count;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return count;
}

// Declared ahead because the record helpers and these ladders call each other. Argument-dependent
// lookup does not search this namespace for types such as std::string or int, so the declarations
// must come before the helpers that use them.
template <class T>
boost::json::value encodeValue(const T& value);
template <class T>
T decodeValue(const boost::json::value& value);
template <class T>
void appendValueText(std::string& out, const T& value);
template <class T>
std::size_t hashValue(const T& value);

// The JSON text of a string, escaped as boost::json::serialize escapes it.
void appendJsonString(std::string& out, std::string_view text);
void appendJsonText(std::string& out, const boost::json::value& value);
template <class T>
void appendJsonValue(std::string& out, const T& value);

// Writes the fields in the same order as encodeRecord, whose boost::json::object keeps insertion
// order, so both routes give the same text. When a field fails, what was already appended stays in
// out.
template <Record T>
void appendJsonRecord(std::string& out, const T& record) {
  out += '{';
  bool first = true;
  boost::mp11::mp_for_each<Members<T>>([&](auto d) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, d.name);
    out += ':';
    try {
      appendJsonValue(out, record.*d.pointer);
    } catch (RecordCodecError& error) {
      // Paths grow from the inside out. If port fails in the third element of a field devices,
      // port is added first, then [2], then devices, and the entry point puts the record id in
      // front of them.
      error.prependPath(d.name);
      throw;
    }
  });
  out += '}';
}

template <class T>
void appendJsonValue(std::string& out, const T& value) {
  // The common field kinds are written directly; the others go through their JSON value so
  // that both forms stay one text.
  if constexpr (CustomValue<T>) {
    // Going through encodeValue applies the codec's isNull and kEncodable tests, so they need not
    // be repeated here.
    appendJsonText(out, encodeValue(value));
  } else if constexpr (IsOptional<T>::value) {
    if (!value) {
      out += "null";
    } else {
      appendJsonValue(out, *value);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    appendJsonString(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (Integer<T>) {
    // The longest 64-bit number, -9223372036854775808, takes 20 characters, so to_chars has room
    // and its error code is not looked at.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
  } else if constexpr (NamedEnum<T>) {
    const std::string_view name = valueName(value);
    // An enumeration can hold a number that none of its names stands for. Such a value is refused,
    // since an empty name in the output could not be read back as that value.
    if (name.empty()) failEncode("value outside " + std::string(enumName<T>()));
    appendJsonString(out, name);
  } else if constexpr (Record<T>) {
    appendJsonRecord(out, value);
  } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
    out += '[';
    std::size_t position = 0;
    for (const auto& element : value) {
      if (position > 0) out += ',';
      try {
        appendJsonValue(out, element);
      } catch (RecordCodecError& error) {
        error.prependPath("[" + std::to_string(position) + "]");
        throw;
      }
      ++position;
    }
    out += ']';
  } else {
    // Doubles, times and text maps arrive here. A JSON value is built for this one field only, not
    // for the whole record.
    appendJsonText(out, encodeValue(value));
  }
}

template <Record T>
boost::json::object encodeRecord(const T& record) {
  boost::json::object object;
  object.reserve(boost::mp11::mp_size<Members<T>>::value);
  boost::mp11::mp_for_each<Members<T>>([&](auto d) {
    try {
      object.emplace(d.name, encodeValue(record.*d.pointer));
    } catch (RecordCodecError& error) {
      error.prependPath(d.name);
      throw;
    }
  });
  return object;
}

template <Record T, class D>
FieldType<D> decodeMember(const boost::json::object& object) {
  using F = FieldType<D>;
  constexpr std::string_view key = D::name;
  // The try also encloses the missing-key failure, so that error carries the key in its path like
  // one from a nested value.
  try {
    const boost::json::value* value = object.if_contains(key);
    // An absent key and an explicit null are treated alike, and the order of the tests matters: a
    // listed default wins over an empty optional. An optional field named in QV_RECORD_DEFAULTS
    // therefore reads null as its initial value, not as std::nullopt. An enumeration's fallback is
    // not consulted here, so a missing enumeration fails unless it is listed.
    if (value == nullptr || value->is_null()) {
      if constexpr (listsName(recordDefaults<T>(), key)) {
        static_assert(std::is_default_constructible_v<T>,
                      "a record with defaults takes them from its initial values");
        // Built on first use and then kept, so decoding many records does not construct a default
        // record each time.
        static const T initial{};
        return initial.*D::pointer;
      } else if constexpr (IsOptional<F>::value) {
        return F{};
      } else {
        failDecode("key \"" + std::string(key) + "\" is missing");
      }
    }
    return decodeValue<F>(*value);
  } catch (RecordCodecError& error) {
    error.prependPath(std::string(key));
    throw;
  }
}

// Looks up the record's own fields and never walks the JSON object, so keys that match no field
// are ignored without an error.
template <Record T>
T decodeRecord(const boost::json::object& object) {
  static_assert(countListed<T>(recordDefaults<T>()) == countNames(recordDefaults<T>()),
                "QV_RECORD_DEFAULTS names a field the record does not have");
  // Braced initialisation evaluates in field order and runs the record's own constructor,
  // which may normalise values.
  return [&]<template <class...> class L, class... D>(L<D...>) {
    // The fields are decoded from left to right, and the first one to fail ends the decoding. The
    // error thus names the first bad field in table order.
    return T{decodeMember<T, D>(object)...};
  }(Members<T>{});
}

template <Record T>
void appendRecordText(std::string& out, const T& record) {
  // A misspelt name would match no field and leave the intended one printed in full, so it is
  // stopped at compile time.
  static_assert(countListed<T>(recordSecrets<T>()) == countNames(recordSecrets<T>()),
                "QV_RECORD_SECRETS names a field the record does not have");
  out += qvRecordId(static_cast<const T*>(nullptr));
  out += '(';
  bool first = true;
  boost::mp11::mp_for_each<Members<T>>([&](auto d) {
    if (!first) out += ", ";
    first = false;
    out += d.name;
    out += ": ";
    if constexpr (listsName(recordSecrets<T>(), decltype(d)::name)) {
      if constexpr (IsOptional<FieldType<decltype(d)>>::value) {
        // An empty optional prints null, so a log can tell an unset secret from a hidden one. The
        // return leaves only the lambda for this field; the walk goes on with the next.
        if (!(record.*d.pointer)) {
          out += "null";
          return;
        }
      }
      out += kSecretText;
    } else {
      appendValueText(out, record.*d.pointer);
    }
  });
  out += ')';
}

template <Record T>
std::size_t hashRecord(const T& record) {
  // Starting from the record id lets two record types with the same field values hash differently.
  std::size_t seed = hashText(qvRecordId(static_cast<const T*>(nullptr)));
  boost::mp11::mp_for_each<Members<T>>(
      [&](auto d) { seed = hashCombine(seed, hashValue(record.*d.pointer)); });
  return seed;
}

template <class T>
boost::json::value encodeValue(const T& value) {
  if constexpr (CustomValue<T>) {
    using Codec = ValueCodec<T>;
    // Tested before kEncodable, so a value that counts as null encodes as null even when its codec
    // has no JSON form, and fails only when it holds something.
    if constexpr (requires { Codec::isNull(value); }) {
      if (Codec::isNull(value)) return nullptr;
    }
    if constexpr (Codec::kEncodable) {
      return Codec::encode(value);
    } else {
      failEncode(std::string(Codec::kName) + " has no JSON form");
    }
  } else if constexpr (IsOptional<T>::value) {
    if (!value) return nullptr;
    return encodeValue(*value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return boost::json::value(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return boost::json::value(value);
  } else if constexpr (Integer<T>) {
    // Unsigned values stay unsigned in the JSON value; those above 9223372036854775807 would not
    // fit in std::int64_t.
    if constexpr (std::is_signed_v<T>) {
      return boost::json::value(static_cast<std::int64_t>(value));
    } else {
      return boost::json::value(static_cast<std::uint64_t>(value));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return encodeReal(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, DateTime>) {
    return boost::json::value(value.toIso8601());
  } else if constexpr (NamedEnum<T>) {
    const std::string_view name = valueName(value);
    if (name.empty()) failEncode("value outside " + std::string(enumName<T>()));
    return boost::json::value(name);
  } else if constexpr (Record<T>) {
    return encodeRecord(value);
  } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
    boost::json::array array;
    array.reserve(value.size());
    std::size_t position = 0;
    for (const auto& element : value) {
      try {
        array.push_back(encodeValue(element));
      } catch (RecordCodecError& error) {
        error.prependPath("[" + std::to_string(position) + "]");
        throw;
      }
      ++position;
    }
    return array;
  } else if constexpr (IsTextMap<T>::value) {
    boost::json::object object;
    object.reserve(value.size());
    for (const auto& [key, element] : value) {
      try {
        object.emplace(key, encodeValue(element));
      } catch (RecordCodecError& error) {
        error.prependPath(key);
        throw;
      }
    }
    return object;
  } else {
    // The condition depends on T, so it fires only when a field type really reaches this branch. A
    // plain false could be rejected as soon as the template is read.
    static_assert(sizeof(T) == 0, "field type without a codec; specialise qv::ValueCodec");
  }
}

template <class T>
T decodeValue(const boost::json::value& value) {
  // Null is dealt with before the inner type is looked at, so the inner decoder sees only a real
  // value. decodeMember already handles null for fields; this test serves elements, such as the
  // null in a list of optionals.
  if constexpr (IsOptional<T>::value) {
    if (value.is_null()) return std::nullopt;
    return decodeValue<typename T::value_type>(value);
  } else if constexpr (CustomValue<T>) {
    using Codec = ValueCodec<T>;
    if constexpr (Codec::kEncodable) {
      if (value.is_null()) failDecode(std::string(Codec::kName) + " expected, found null");
      return Codec::decode(value);
    } else {
      failDecode(std::string(Codec::kName) + " has no JSON form");
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    return decodeText(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return decodeBool(value);
  } else if constexpr (Integer<T>) {
    if constexpr (std::is_signed_v<T>) {
      const std::int64_t whole = decodeSigned(value);
      // The number is read at full width and checked before it is narrowed. For a std::int16_t
      // field, 70000 is reported as out of range, where the cast alone would give 4464.
      if (!std::in_range<T>(whole)) failDecode("number " + std::to_string(whole) + " out of range");
      return static_cast<T>(whole);
    } else {
      const std::uint64_t whole = decodeUnsigned(value);
      if (!std::in_range<T>(whole)) failDecode("number " + std::to_string(whole) + " out of range");
      return static_cast<T>(whole);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(decodeReal(value));
  } else if constexpr (std::is_same_v<T, DateTime>) {
    return decodeDateTime(value);
  } else if constexpr (NamedEnum<T>) {
    if (const auto* text = value.if_string()) {
      if (auto found = enumFromName<T>(std::string_view(*text))) return *found;
    }
    // With a fallback this branch accepts whatever did not match: an unknown name, a number, or a
    // null inside a list. T{} selects the qvEnumFallback overload by its type.
    if constexpr (EnumWithFallback<T>) {
      return qvEnumFallback(T{});
    } else {
      // The string returned by jsonText lives until the end of this full statement, so the view of
      // it is still valid inside quoted. Storing that view in a variable first would leave it
      // dangling.
      failDecode("no " + std::string(enumName<T>()) + " value named " +
                 quoted(value.is_string() ? std::string_view(value.get_string())
                                          : std::string_view(jsonText(value))));
    }
  } else if constexpr (Record<T>) {
    const auto* object = value.if_object();
    if (object == nullptr) failType("an object", value);
    return decodeRecord<T>(*object);
  } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
    const auto* array = value.if_array();
    if (array == nullptr) failType("an array", value);
    T result;
    if constexpr (IsVector<T>::value) result.reserve(array->size());
    std::size_t position = 0;
    for (const auto& element : *array) {
      try {
        if constexpr (IsVector<T>::value) {
          result.push_back(decodeValue<typename T::value_type>(element));
        } else {
          // Repeated elements merge without an error: [3, 1, 3] becomes a set of 1 and 3. position
          // counts elements of the JSON array, not of the set, so the index in an error points
          // into the input.
          result.insert(decodeValue<typename T::value_type>(element));
        }
      } catch (RecordCodecError& error) {
        error.prependPath("[" + std::to_string(position) + "]");
        throw;
      }
      ++position;
    }
    return result;
  } else if constexpr (IsTextMap<T>::value) {
    const auto* object = value.if_object();
    if (object == nullptr) failType("an object", value);
    T result;
    for (const auto& entry : *object) {
      const std::string key(entry.key());
      try {
        result.insert_or_assign(key, decodeValue<typename T::mapped_type>(entry.value()));
      } catch (RecordCodecError& error) {
        error.prependPath(key);
        throw;
      }
    }
    return result;
  } else {
    static_assert(sizeof(T) == 0, "field type without a codec; specialise qv::ValueCodec");
  }
}

// Strings and map keys are written raw, without quotes or escapes, so this form is for reading and
// cannot be parsed back reliably.
template <class T>
void appendValueText(std::string& out, const T& value) {
  if constexpr (CustomValue<T>) {
    ValueCodec<T>::appendText(out, value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      appendValueText(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    out += value;
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (Integer<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    appendReal(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, DateTime>) {
    out += value.toString();
  } else if constexpr (NamedEnum<T>) {
    out += toText(value);
  } else if constexpr (Record<T>) {
    // Nested records get the general form even if they have a qvOwnText, and their own secrets
    // list is applied there.
    appendRecordText(out, value);
  } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
    // The brackets tell the kinds apart: a vector of 1 and 2 prints as (1, 2), a set as {1, 2}.
    out += IsSet<T>::value ? '{' : '(';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ", ";
      first = false;
      appendValueText(out, element);
    }
    out += IsSet<T>::value ? '}' : ')';
  } else if constexpr (IsTextMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, element] : value) {
      if (!first) out += ", ";
      first = false;
      out += key;
      out += ": ";
      appendValueText(out, element);
    }
    out += '}';
  } else {
    static_assert(sizeof(T) == 0, "field type without a codec; specialise qv::ValueCodec");
  }
}

// Must stay consistent with operator==: values that compare equal have to give the same hash, or
// lookups in unordered containers miss them. A new branch may therefore hash only what equality
// also compares.
template <class T>
std::size_t hashValue(const T& value) {
  if constexpr (CustomValue<T>) {
    return ValueCodec<T>::hash(value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? hashValue(*value) : kNullHash;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return hashText(value);
  } else if constexpr (std::is_same_v<T, bool> || Integer<T>) {
    return std::hash<T>{}(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return hashReal(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, DateTime>) {
    return std::hash<std::int64_t>{}(value.microsecondsSinceEpoch());
  } else if constexpr (NamedEnum<T>) {
    return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (Record<T>) {
    return hashRecord(value);
  } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
    // Sets are ordered containers, so walking them in order is independent of how they
    // were filled.
    std::size_t seed = value.size();
    for (const auto& element : value) seed = hashCombine(seed, hashValue(element));
    return seed;
  } else if constexpr (IsTextMap<T>::value) {
    std::size_t seed = value.size();
    // Key and value are folded into one number before they join the seed, which ties each value to
    // its key.
    for (const auto& [key, element] : value) {
      seed = hashCombine(seed, hashCombine(hashText(key), hashValue(element)));
    }
    return seed;
  } else {
    static_assert(sizeof(T) == 0, "field type without a codec; specialise qv::ValueCodec");
  }
}

template <class Changes>
constexpr auto changeNames() {
  return []<template <class...> class L, class... C>(L<C...>) {
    return std::array<std::string_view, sizeof...(C)>{C::name...};
  }(Members<Changes>{});
}

// Returns the position within Members<Changes>, or the number of members when the name is not
// there. With changes for port and deviceModel, port gives 0, deviceModel 1 and ip 2, which
// mergedField reads as no such member.
template <class Changes>
constexpr std::size_t changeIndex(std::string_view name) {
  constexpr auto names = changeNames<Changes>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

template <class D, class T, class Changes>
FieldType<D> mergedField(const T& base, const Changes& changes) {
  using F = FieldType<D>;
  constexpr std::size_t index = changeIndex<Changes>(D::name);
  // An index equal to the size means the changes struct does not offer this field, so the value of
  // base is taken. This is settled at compile time, before mp_at_c could be asked for a member
  // that does not exist.
  if constexpr (index == changeNames<Changes>().size()) {
    return base.*D::pointer;
  } else {
    using C = boost::mp11::mp_at_c<Members<Changes>, index>;
    const auto& given = changes.*C::pointer;
    // The type must match exactly: Given<int> for a std::int64_t field is refused here, not
    // converted.
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(given)>, Given<F>>,
                  "a changes member must be Given<the field's type>");
    return given.given() ? given.value() : base.*D::pointer;
  }
}

// Checks the direction mergedField cannot. That function starts from the record's fields, so a
// changes member with a misspelt name would never be looked at and its value would be lost without
// notice.
template <class T, class Changes>
constexpr bool changesMatchFields() {
  bool all = true;
  boost::mp11::mp_for_each<Members<Changes>>([&](auto c) {
    bool found = false;
    boost::mp11::mp_for_each<Members<T>>(
        [&](auto d) { found = found || std::string_view(d.name) == c.name; });
    all = all && found;
  });
  return all;
}

}  // namespace detail

template <class T>
class Given {
 public:
  Given() = default;
  // Null for a field that may not be null keeps the current value.
  Given(std::nullopt_t) requires(!detail::IsOptional<T>::value) {}
  // Null for a field that may be null clears it.
  Given(std::nullopt_t) requires(detail::IsOptional<T>::value)
      : value_(std::in_place, std::nullopt) {}
  // Left implicit so that .port = 5 works in a designated initialiser. Given itself is excluded so
  // that copies go to the copy and move constructors, and std::nullopt so that it reaches the two
  // constructors above.
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Given> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
           std::is_constructible_v<T, U&&>) Given(U&& value)
      : value_(std::in_place, std::forward<U>(value)) {}

  bool given() const { return value_.has_value(); }
  // Call only when given() is true; reading an empty std::optional is undefined behaviour.
  const T& value() const { return *value_; }

 private:
  // For a field that may be null this is an optional inside an optional: empty outside means not
  // given, while an outer value holding std::nullopt means clear the field. That is why the
  // clearing constructor uses std::in_place; plain std::nullopt would leave the outer one empty.
  std::optional<T> value_;
};

// A copy of `base` with every given member of `changes` replacing the field of that name.
template <Record T, class Changes>
T applyChanges(const T& base, const Changes& changes) {
  static_assert(detail::changesMatchFields<T, Changes>(),
                "a changes member names a field the record does not have");
  // The result is built anew through T{...}, so a constructor that normalises values runs again on
  // the merged ones. A member left out of QV_RECORD is not carried over from base.
  return [&]<template <class...> class L, class... D>(L<D...>) {
    return T{detail::mergedField<D>(base, changes)...};
  }(detail::Members<T>{});
}

template <Record T>
constexpr std::string_view recordId() {
  // The null pointer only selects the overload by type; the generated function does not read it.
  return qvRecordId(static_cast<const T*>(nullptr));
}

// Nested records are decoded through decodeRecord and not through this function, so the id of the
// outermost record alone enters the path.
template <Record T>
T fromMap(const boost::json::object& map) {
  try {
    return detail::decodeRecord<T>(map);
  } catch (RecordCodecError& error) {
    error.prependPath(std::string(recordId<T>()));
    throw;
  }
}

// Fails with RecordCodecError (decode) also when the text is not JSON or not an object.
boost::json::object parseJsonObject(std::string_view text, std::string_view recordId);

template <Record T>
T fromJson(std::string_view text) {
  // The id is passed along because a parse failure happens before fromMap is entered, outside the
  // try that would add it.
  return fromMap<T>(parseJsonObject(text, recordId<T>()));
}

template <Record T>
boost::json::object toMap(const T& record) {
  try {
    return detail::encodeRecord(record);
  } catch (RecordCodecError& error) {
    error.prependPath(std::string(recordId<T>()));
    throw;
  }
}

std::string serializeJson(const boost::json::object& object);

// Appends the record's JSON text, the very text serializeJson(toMap(record)) gives, written
// straight from the fields: a large listing costs no JSON tree.
template <Record T>
void appendJson(std::string& out, const T& record) {
  try {
    // Text already in out is kept and the record is added after it. After an exception out may end
    // in an unfinished record, so the caller has to drop or cut it.
    detail::appendJsonRecord(out, record);
  } catch (RecordCodecError& error) {
    error.prependPath(std::string(recordId<T>()));
    throw;
  }
}

template <Record T>
std::string toJson(const T& record) {
  std::string out;
  appendJson(out, record);
  return out;
}

// The text form; a record may replace its own (not its nested) text form with an
// ADL-found `qvOwnText(const T&)`.
template <Record T>
std::string toText(const T& record) {
  if constexpr (requires { qvOwnText(record); }) {
    return qvOwnText(record);
  } else {
    std::string out;
    detail::appendRecordText(out, record);
    return out;
  }
}

// The general text form, even for a record with its own.
template <Record T>
std::string toRecordText(const T& record) {
  std::string out;
  detail::appendRecordText(out, record);
  return out;
}

template <Record T>
bool operator==(const T& a, const T& b) {
  // Besides saving work, this makes a record equal to itself even when a double field holds NaN,
  // although it would differ from a copy of itself.
  if (&a == &b) return true;
  bool equal = true;
  boost::mp11::mp_for_each<detail::Members<T>>(
      [&](auto d) { equal = equal && a.*d.pointer == b.*d.pointer; });
  return equal;
}

template <Record T>
std::size_t recordHash(const T& record) {
  return detail::hashRecord(record);
}

// A single functor type that hashes whichever record it is given, so a container can name it
// without naming the record type.
struct RecordHash {
  template <Record T>
  std::size_t operator()(const T& record) const {
    return recordHash(record);
  }
};

// Goes through toText, so a record's own qvOwnText is used for streams as well.
template <Record T>
std::ostream& operator<<(std::ostream& out, const T& record) {
  return out << toText(record);
}

// Lets boost::json::value_from and value_to (and so any JSON writer built on them) take
// records directly.
template <Record T>
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& out, const T& record) {
  out = toMap(record);
}

template <Record T>
T tag_invoke(const boost::json::value_to_tag<T>&, const boost::json::value& value) {
  // fromMap needs an object, so this case is reported here, with the record id as the whole path,
  // just as fromMap would begin it.
  const auto* object = value.if_object();
  if (object == nullptr) {
    throw RecordCodecError(CodecOperation::decode, {std::string(recordId<T>())},
                           "not a JSON object");
  }
  return fromMap<T>(*object);
}

}  // namespace qv

// Makes every record usable as a key in std::unordered_map and std::unordered_set without further
// code. An explicit std::hash specialisation for one record type still takes precedence over this
// constrained one.
template <qv::Record T>
struct std::hash<T> {
  std::size_t operator()(const T& record) const { return qv::recordHash(record); }
};
