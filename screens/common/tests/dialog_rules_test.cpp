/*
 * Checks the text rules of the name field and the upload conflict dialog as plain functions on
 * strings, with no window or QML engine.
 */
#include "screens/common/dialog_rules.hpp"

#include <gtest/gtest.h>

namespace qv::screens {
namespace {

TEST(NameInputDialogRules, SelectionWhenOpened) {
  struct Case {
    const char* text;
    bool selectBaseName;
    TextRange expected;
  };
  // Ranges are a start and an end position, not a length: {16, 16} selects nothing in the 16
  // characters of "report.final.pdf". The base name ends at the last point, here at 12.
  const Case cases[] = {
      {"report.final.pdf", true, {0, 12}},  // "report.final"
      {".bashrc", true, {0, 7}},            // a leading point is no extension
      {"notes", true, {0, 5}},
      {"archive.", true, {0, 8}},  // nor is a trailing one
      {"a.b", true, {0, 1}},
      {"", true, {0, 0}},
      {"report.final.pdf", false, {16, 16}},  // caret after the last character
      {"", false, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(initialNameSelection(QString::fromUtf8(c.text), c.selectBaseName), c.expected)
        << c.text << " selectBaseName=" << c.selectBaseName;
  }
}

TEST(NameInputDialogRules, SubmittedTextLosesOnlyOuterBlanks) {
  EXPECT_EQ(submittedName(QStringLiteral("  New  folder \t")), QStringLiteral("New  folder"));
  // A null QString equals an empty one, so this asks only for emptiness.
  EXPECT_EQ(submittedName(QStringLiteral("   ")), QString());
  // No-break and ideographic spaces count as blanks too.
  EXPECT_EQ(submittedName(QStringLiteral("\u00a0x\u3000")), QStringLiteral("x"));
}

// A line feed separates the names.
TEST(UploadConflictDialogRules, OneNameOrSeveral) {
  EXPECT_TRUE(isSingleName(QStringLiteral("photo.jpg")));
  EXPECT_FALSE(isSingleName(QStringLiteral("photo.jpg\nvideo.mp4")));
}

}  // namespace
}  // namespace qv::screens
