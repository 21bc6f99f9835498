#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(Utf8, StrictValidityAndTheFirstSequence) {
  struct Case {
    std::string bytes;
    bool valid;
    char32_t first;      // the first code point when it decodes
    std::size_t length;  // its bytes, 0 when it does not decode
  };
  const std::vector<Case> cases = {
      {"", true, 0, 0},
      {"plain {\"a\":1}", true, U'p', 1},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, U'\u00e9', 2},
      {"\xe2\x82\xac", true, U'\u20ac', 3},
      {"\xf0\x9f\x98\x80", true, U'\U0001F600', 4},
      {"\xf4\x8f\xbf\xbf", true, U'\U0010FFFF', 4},
      {"\xc3\x28", false, 0, 0},          // bad continuation
      {"\xc0\xaf", false, 0, 0},          // overlong "/"
      {"\xe0\x80\xaf", false, 0, 0},      // overlong, three bytes
      {"\xf0\x80\x80\xaf", false, 0, 0},  // overlong, four bytes
      {"\xed\xa0\x80", false, 0, 0},      // a surrogate
      {"\xf4\x90\x80\x80", false, 0, 0},  // past U+10FFFF
      {"\xe2\x82", false, 0, 0},          // cut short
      {"\xff", false, 0, 0},
      {"\x80", false, 0, 0},  // a lone continuation byte
      {"ok\x80", false, U'o', 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    const auto first = decodeUtf8At(c.bytes, 0);
    EXPECT_EQ(first ? first->codePoint : 0, c.first) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(first ? first->length : 0, c.length) << ::testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(decodeUtf8At("a\xe2\x82\xac", 1)->length, 3u);
  EXPECT_FALSE(decodeUtf8At("a", 1));
}

}  // namespace
}  // namespace qv
