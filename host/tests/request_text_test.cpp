#include "host/request_text.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(RequestText, StrictUtf8) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain {\"a\":1}", true},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},  // two, three and four bytes
      {"\xf4\x8f\xbf\xbf", true},                                 // U+10FFFF
      {"\xc3\x28", false},                                        // bad continuation
      {"\xc0\xaf", false},                                        // overlong "/"
      {"\xe0\x80\xaf", false},                                    // overlong, three bytes
      {"\xed\xa0\x80", false},                                    // a surrogate
      {"\xf4\x90\x80\x80", false},                                // past U+10FFFF
      {"\xe2\x82", false},                                        // cut short
      {"\xff", false},
      {"\x80", false},  // a lone continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace qv
