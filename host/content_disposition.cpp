#include "host/content_disposition.hpp"

#include "platform/text/utf8.hpp"

namespace qv {

namespace {

// Code points of UTF-8 text; a byte that starts no valid sequence counts as one U+FFFD.
template <class F>
void forEachCodePoint(std::string_view text, F f) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (const auto sequence = decodeUtf8At(text, i)) {
      f(sequence->codePoint);
      i += sequence->length;
    } else {
      f(char32_t{0xFFFD});
      ++i;
    }
  }
}

}  // namespace

std::string contentDisposition(std::string_view name) {
  std::string fallback;
  forEachCodePoint(name, [&](char32_t code) {
    if (code < 0x20 || code == 0x7F || code == '"' || code == '\\') {
      fallback += '_';
    } else if (code > 0x7E) {
      // Counted as UTF-16 code units: a character beyond the first plane takes two.
      fallback += code > 0xFFFF ? "__" : "_";
    } else {
      fallback += static_cast<char>(code);
    }
  });
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') ||
                      std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    if (keep) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace qv
