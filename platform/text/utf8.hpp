#pragma once
// Strict UTF-8, the one decoder for bytes that come from outside (request bodies, wire
// paths, file names, announcements): no overlong forms, no surrogates, nothing past
// U+10FFFF, no stray or missing continuation bytes.

#include <cstddef>
#include <optional>
#include <string_view>

namespace qv {

struct Utf8Sequence {
  char32_t codePoint = 0;
  std::size_t length = 0;  // bytes, 1 to 4
};

// The code point whose encoding starts at byte `at` of `text`, or none when the bytes there
// are not strict UTF-8 (or `at` is past the end).
std::optional<Utf8Sequence> decodeUtf8At(std::string_view text, std::size_t at);

// Whether the whole text is strict UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace qv
