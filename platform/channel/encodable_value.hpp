#pragma once
// The values that travel over the native method channels: the value kinds of the UI
// engine's standard message codec. Maps keep their insertion order because the encoding
// is order-sensitive and peers compare encodings byte for byte in tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::channel {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using ByteData = std::vector<std::uint8_t>;

class EncodableMap {
 public:
  using Entry = std::pair<EncodableValue, EncodableValue>;

  EncodableMap() = default;
  EncodableMap(std::initializer_list<Entry> entries);

  // Replaces the value of an equal key, otherwise appends.
  void set(EncodableValue key, EncodableValue value);
  const EncodableValue* find(const EncodableValue& key) const;
  const EncodableValue* find(std::string_view textKey) const;
  const EncodableValue* find(const char* textKey) const { return find(std::string_view(textKey)); }

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Entries are appended unchecked while decoding; equality is order-sensitive.
  void append(EncodableValue key, EncodableValue value);
  bool operator==(const EncodableMap& other) const;

 private:
  std::vector<Entry> entries_;
};

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                                      std::string, ByteData, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
 public:
  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool v) : EncodableVariant(v) {}
  EncodableValue(std::int32_t v) : EncodableVariant(v) {}
  EncodableValue(std::int64_t v) : EncodableVariant(v) {}
  EncodableValue(double v) : EncodableVariant(v) {}
  EncodableValue(std::string v) : EncodableVariant(std::move(v)) {}
  EncodableValue(std::string_view v) : EncodableVariant(std::string(v)) {}
  EncodableValue(const char* v) : EncodableVariant(std::string(v)) {}
  EncodableValue(ByteData v) : EncodableVariant(std::move(v)) {}
  EncodableValue(EncodableList v) : EncodableVariant(std::move(v)) {}
  EncodableValue(EncodableMap v) : EncodableVariant(std::move(v)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(*this);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(this);
  }

  // A 32- or 64-bit integer as 64 bits; false for every other kind.
  bool asInteger(std::int64_t& out) const;

  bool operator==(const EncodableValue& other) const {
    return static_cast<const EncodableVariant&>(*this) ==
           static_cast<const EncodableVariant&>(other);
  }
};

// A compact text form for logs and test failures, e.g. {"path": "C:\\x", "n": 5}.
std::string describe(const EncodableValue& value);

}  // namespace qv::channel
