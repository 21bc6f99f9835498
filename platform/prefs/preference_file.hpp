#pragma once
// The preference file's format: one JSON object
//   {"format": 1, "values": {"<key>": {"<type>": <value>}, ...}}
// with <type> one of "string", "stringList", "bool", "int", "double". The tag keeps the
// types apart, so an integer never comes back as a double or the other way round. Doubles
// are written as their shortest exact text ("12.5") and read from text or a number.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

using PreferenceValue =
    std::variant<std::string, std::vector<std::string>, bool, std::int64_t, double>;
using PreferenceMap = std::map<std::string, PreferenceValue, std::less<>>;

class PreferenceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file exists but its content is not a preference file.
class PreferenceFormatError : public PreferenceError {
 public:
  using PreferenceError::PreferenceError;
};

// A typed read of a key that holds a value of another type.
class PreferenceTypeError : public PreferenceError {
 public:
  using PreferenceError::PreferenceError;
};

// "text", "text list", "boolean", "integer", "double".
std::string_view preferenceTypeName(const PreferenceValue& value);

// PreferenceFormatError on anything that is not a well-formed preference file.
PreferenceMap decodePreferenceFile(std::string_view text);
// PreferenceError for a value without a JSON form (a double that is not finite).
std::string encodePreferenceFile(const PreferenceMap& values);

}  // namespace qv
