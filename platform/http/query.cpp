/*
 * Splits a raw query into pairs and decodes or encodes percent sequences. Splitting comes before
 * decoding, so an escaped "&" or "=" stays part of its key or value. Lookups scan the pairs in
 * order and compare decoded keys, case included.
 */
#include "platform/http/query.hpp"

namespace qv::http {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Marks a character that is no hex digit; percentDecode then keeps the "%" as it stands.
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text: "%41" passes at i = 0 since 2 < 3, while "%4" fails
    // and is copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, the "/" character.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

std::string percentEncodeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Without the unsigned type a byte above 127 could be negative and index outside kHex below.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

QueryParams QueryParams::parse(std::string_view raw) {
  QueryParams params;
  std::size_t start = 0;
  // `<=` lets the last round start at the end of the text; it finds an empty pair, which is
  // skipped, and `start` then passes the size and ends the loop.
  while (start <= raw.size()) {
    std::size_t end = raw.find('&', start);
    if (end == std::string_view::npos) end = raw.size();
    const std::string_view pair = raw.substr(start, end - start);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      if (eq == std::string_view::npos) {
        params.items_.emplace_back(percentDecode(pair, true), std::string());
      } else {
        // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c".
        params.items_.emplace_back(percentDecode(pair.substr(0, eq), true),
                                   percentDecode(pair.substr(eq + 1), true));
      }
    }
    start = end + 1;
  }
  return params;
}

bool QueryParams::has(std::string_view key) const {
  for (const auto& item : items_) {
    if (item.first == key) return true;
  }
  return false;
}

std::optional<std::string> QueryParams::get(std::string_view key) const {
  for (const auto& item : items_) {
    if (item.first == key) return item.second;
  }
  return std::nullopt;
}

std::vector<std::string> QueryParams::getAll(std::string_view key) const {
  std::vector<std::string> values;
  for (const auto& item : items_) {
    if (item.first == key) values.push_back(item.second);
  }
  return values;
}

}  // namespace qv::http
