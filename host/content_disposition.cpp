#include <string>
#include <string_view>

#include "host/file_api_read_handlers.hpp"

namespace qv {

namespace {

// Code points of UTF-8 text; a byte that starts no valid sequence counts as one.
template <class F>
void forEachCodePoint(std::string_view text, F f) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code = c;
    if (c >= 0xC0 && c < 0xE0) {
      length = 2, code = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
      length = 3, code = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF8) {
      length = 4, code = c & 0x07;
    } else if (c >= 0x80) {
      f(char32_t{0xFFFD});
      ++i;
      continue;
    }
    bool valid = i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      f(char32_t{0xFFFD});
      ++i;
      continue;
    }
    f(code);
    i += length;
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
