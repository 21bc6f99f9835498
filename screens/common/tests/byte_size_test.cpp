/*
 * Checks the text made for byte counts, first from a table of optional integers, then through the
 * object that takes QVariant values.
 */
#include "screens/common/byte_size.hpp"

#include <gtest/gtest.h>

#include <QVariant>

namespace qv::screens {
namespace {

TEST(FormatByteSize, PicksTheUnitAndTheDecimals) {
  struct Case {
    std::optional<std::int64_t> bytes;
    const char* text;
  };
  // Units step by 1024, with two decimals below ten and one from ten on: 1536 / 1024 is 1.50 KB.
  // 10239 expects 10.0, not 10.00, so the decimals must follow the rounded value.
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {3072, "3.00 KB"},
      {10239, "10.0 KB"},    // 9.999 KB rounds to ten
      {1048575, "1.00 MB"},  // 1023.999 KB rounds to the next unit
      {10240, "10.0 KB"},
      {1024 * 1024, "1.00 MB"},
      {5LL * 1024 * 1024 * 1024, "5.00 GB"},
      {2LL * 1024 * 1024 * 1024 * 1024, "2.00 TB"},
      // The largest unit keeps counting.
      {2048LL * 1024 * 1024 * 1024 * 1024, "2048.0 TB"},
      {std::nullopt, "—"},
      {-1, "—"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatByteSize(c.bytes).toStdString(), c.text)
        << (c.bytes ? std::to_string(*c.bytes) : "none");
  }
}

TEST(FormatByteSize, QmlValuesWithoutANumberAreUnknown) {
  ByteSizeObject object;
  // An invalid QVariant is how QML's undefined arrives, and a null pointer its null; neither may
  // pass for 0 B.
  EXPECT_EQ(object.format(QVariant()).toStdString(), "—");
  EXPECT_EQ(object.format(QVariant::fromValue(nullptr)).toStdString(), "—");
  EXPECT_EQ(object.format(QStringLiteral("abc")).toStdString(), "—");
  EXPECT_EQ(object.format(1536.0).toStdString(), "1.50 KB");
}

}  // namespace
}  // namespace qv::screens
