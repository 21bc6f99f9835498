/*
 * Checks how a request target is taken apart and how form-encoded text is decoded and encoded.
 * Query cases run from a table through one parse and three lookups that must agree, encoding is
 * proved by a round trip, and a request is built by hand without a connection.
 */
#include "platform/http/query.hpp"

#include <gtest/gtest.h>

#include "platform/http/request.hpp"

namespace qv::http {
namespace {

TEST(QueryParams, DecodesFormEncodedPairs) {
  struct Case {
    std::string raw;
    std::string key;
    std::optional<std::string> first;
    std::vector<std::string> all;
  };
  // A key without a value gives an empty string, while a missing key gives nullopt. Only the first
  // equals sign splits, so "x=1=2" yields "1=2", and empty pairs between ampersands are dropped.
  const std::vector<Case> cases = {
      {"path=a%2Fb%20c", "path", "a/b c", {"a/b c"}},
      {"name=a+b%2Bc", "name", "a b+c", {"a b+c"}},
      {"k=1&k=2&other=x&k=3", "k", "1", {"1", "2", "3"}},
      {"announce", "announce", "", {""}},
      {"announce=&port=1", "announce", "", {""}},
      {"a=%zz%4", "a", "%zz%4", {"%zz%4"}},  // malformed escapes stay as sent
      {"%E2%82%AC=%C3%A9", "\xE2\x82\xAC", "\xC3\xA9", {"\xC3\xA9"}},
      {"x=1=2", "x", "1=2", {"1=2"}},
      {"&&x=1&", "x", "1", {"1"}},
      {"x=1", "missing", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto params = QueryParams::parse(c.raw);
    EXPECT_EQ(params.get(c.key), c.first) << c.raw;
    EXPECT_EQ(params.getAll(c.key), c.all) << c.raw;
    EXPECT_EQ(params.has(c.key), c.first.has_value()) << c.raw;
  }
}

TEST(QueryParams, EncodedComponentsDecodeBack) {
  const std::string original = "a b/c?d&e=f+g%h\xC3\xA9~._-";
  const std::string encoded = percentEncodeComponent(original);
  // The first special character must be a percent sign, here in "a%20b". A space written as a plus
  // would be found earlier and fail.
  EXPECT_EQ(encoded.find_first_of(" /?&=+%\xC3"), encoded.find('%'));
  EXPECT_EQ(QueryParams::parse("v=" + encoded).get("v"), original);
}

TEST(Request, SplitsTargetIntoPathAndRawQuery) {
  ConnectionInfo info;
  // An IPv4 address in its IPv6-mapped form.
  info.remoteAddress = asio::ip::make_address("::ffff:192.168.1.20");
  RequestHead head{"GET", "/kavrel/quorvane/files%2Flist?pairId=a%20b&path=", 11, {}};
  // The path is decoded, so %2F becomes a slash, while the raw query keeps its escapes until a
  // parameter is asked for.
  Request request(head, info, nullptr, 0);
  EXPECT_EQ(request.path(), "/kavrel/quorvane/files/list");
  EXPECT_EQ(request.rawQuery(), "pairId=a%20b&path=");
  EXPECT_EQ(request.queryParam("pairId"), "a b");
  EXPECT_EQ(request.queryParam("path"), "");
  // Limiters and log lines key on the plain IPv4 text.
  EXPECT_EQ(request.remoteAddress(), "192.168.1.20");
}

}  // namespace
}  // namespace qv::http
