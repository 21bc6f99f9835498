/*
 * Decodes a single UTF-8 sequence at a byte position, and validates a whole text by stepping from
 * one sequence to the next with that decoder until one fails or the text ends.
 */
#include "platform/text/utf8.hpp"

namespace qv {

std::optional<Utf8Sequence> decodeUtf8At(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return Utf8Sequence{c, 1};
  std::size_t length = 0;
  char32_t least = 0;
  char32_t code = 0;
  if ((c & 0xE0) == 0xC0) {
    length = 2, least = 0x80, code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, least = 0x800, code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, code = c & 0x07;
  } else {
    return std::nullopt;
  }
  // at is below the size here, so the subtraction cannot wrap, and the loop below stays inside the
  // text.
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  // least catches overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and fits in one byte.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Utf8Sequence{code, length};
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain ASCII runs are the common case of names and JSON.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto sequence = decodeUtf8At(text, i);
    if (!sequence) return false;
    i += sequence->length;
  }
  return true;
}

}  // namespace qv
