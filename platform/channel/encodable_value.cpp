/*
 * Implements the ordered map, the integer access and the text form of the channel values. The map
 * is a plain vector of pairs searched from the front, so lookups are linear and the insertion
 * order survives. The text form is built by a visitor that appends to one shared string and calls
 * itself for the contents of lists and maps.
 */
#include "platform/channel/encodable_value.hpp"

#include <cstdio>

namespace qv::channel {

EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
  // Going through set makes the last of several equal keys win: {"a", 1}, {"a", 2} leaves one
  // entry with 2, at the first one's place.
  for (const auto& e : entries) set(e.first, e.second);
}

void EncodableMap::set(EncodableValue key, EncodableValue value) {
  for (auto& e : entries_) {
    // Equality includes the kind, so a 32-bit 5 and a 64-bit 5 are two different keys.
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

void EncodableMap::append(EncodableValue key, EncodableValue value) {
  // Equal keys are both kept here, and find then returns the earlier one.
  entries_.emplace_back(std::move(key), std::move(value));
}

const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
  for (const auto& e : entries_) {
    // The pointer leads into the vector, so adding an entry may invalidate it.
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

const EncodableValue* EncodableMap::find(std::string_view textKey) const {
  for (const auto& e : entries_) {
    if (const auto* s = e.first.as<std::string>(); s && *s == textKey) return &e.second;
  }
  return nullptr;
}

bool EncodableMap::operator==(const EncodableMap& other) const {
  return entries_ == other.entries_;
}

bool EncodableValue::asInteger(std::int64_t& out) const {
  if (const auto* i = as<std::int32_t>()) {
    out = *i;
    return true;
  }
  if (const auto* l = as<std::int64_t>()) {
    out = *l;
    return true;
  }
  // out keeps its old value in this case.
  return false;
}

namespace {

void quote(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    // Only quotes and backslashes are escaped; control characters go out as they are.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void describeInto(std::string& out, const EncodableValue& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int32_t i) const { out += std::to_string(i); }
    // The suffix tells 5L, a 64-bit value, from a 32-bit 5.
    void operator()(std::int64_t i) const { out += std::to_string(i) + "L"; }
    void operator()(double d) const {
      char buffer[32];
      // Seventeen significant digits identify a double exactly, at the price of forms such as
      // 0.10000000000000001. The longest result, about 24 characters, fits the buffer.
      std::snprintf(buffer, sizeof buffer, "%.17g", d);
      out += buffer;
    }
    void operator()(const std::string& s) const { quote(out, s); }
    void operator()(const ByteData& b) const { out += "bytes[" + std::to_string(b.size()) + "]"; }
    void operator()(const EncodableList& list) const {
      out += '[';
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        describeInto(out, list[i]);
      }
      out += ']';
    }
    void operator()(const EncodableMap& map) const {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : map) {
        if (!first) out += ", ";
        first = false;
        describeInto(out, k);
        out += ": ";
        describeInto(out, v);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, static_cast<const EncodableVariant&>(value));
}

}  // namespace

std::string describe(const EncodableValue& value) {
  std::string out;
  describeInto(out, value);
  return out;
}

}  // namespace qv::channel
