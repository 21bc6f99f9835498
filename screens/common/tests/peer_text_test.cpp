/*
 * Feeds raw UTF-16 text to cleanPeerText and compares the result exactly: control and direction
 * characters become U+FFFD, blank ends are trimmed, and line breaks beyond the limit turn into
 * spaces. The result is also bounded by kPeerTextMaxLength. isolatedPeerText wraps the cleaned
 * text in U+2068 and U+2069, so that its direction cannot disturb the sentence around it.
 */
#include "screens/common/peer_text.hpp"

#include <gtest/gtest.h>

namespace qv::screens {
namespace {

TEST(PeerText, CleanedNames) {
  struct Case {
    const char16_t* raw;
    int maxLines;
    const char16_t* expected;
  };
  // With a limit of 2, the first break is kept and the second, a \r\n counted as one, becomes a
  // space. A limit of 0 acts like 1.
  const Case cases[] = {
      {u"Anna's laptop", 1, u"Anna's laptop"},
      // An override cannot make an executable pass for a text file.
      {u"x\u202Etxt.exe", 1, u"x\uFFFDtxt.exe"},
      {u"\u2067abc\u2069 \u200Fdef\u200E", 1, u"\uFFFDabc\uFFFD \uFFFDdef\uFFFD"},
      {u"zero\u200Bwidth\uFEFF", 1, u"zero\uFFFDwidth\uFFFD"},
      {u"bell\u0007 esc\u001B[31m del\u007F c1\u009B", 1,
       u"bell\uFFFD esc\uFFFD[31m del\uFFFD c1\uFFFD"},
      // Emoji sequences and joining scripts keep their joiners.
      {u"\U0001F469\u200D\U0001F4BB", 1, u"\U0001F469\u200D\U0001F4BB"},
      {u"\u0645\u0631\u062D\u0628\u0627", 1, u"\u0645\u0631\u062D\u0628\u0627"},
      {u"line one\nline two\r\nline three", 1, u"line one line two line three"},
      {u"line one\nline two\r\nline three", 2, u"line one\nline two line three"},
      {u"\n\n\nonly\n\n\n", 3, u"only"},
      {u"a\u2028b\u2029c\u0085d", 4, u"a\nb\nc\nd"},
      {u"  tab\there  \t ", 1, u"tab here"},
      {u"\u00A0\u3000\t \n\r\n ", 1, u""},
      {u"", 1, u""},
      {u"one\ntwo", 0, u"one two"},
  };
  for (const Case& c : cases) {
    const QString raw = QString::fromUtf16(c.raw);
    EXPECT_EQ(cleanPeerText(raw, c.maxLines), QString::fromUtf16(c.expected))
        << raw.toStdString() << " maxLines=" << c.maxLines;
  }
}

TEST(PeerText, LongTextIsBoundedWithoutSplittingAPair) {
  const QString name(500, u'n');
  EXPECT_EQ(cleanPeerText(name), name);  // the view elides; 500 is kept whole

  QString hostile;
  // Each turn adds three units, a surrogate pair and a break, so a cut by length could fall inside
  // a pair.
  for (int i = 0; i < 5000; ++i) hostile += QString::fromUtf16(u"\U0001F600\n");
  const QString cleaned = cleanPeerText(hostile, 3);
  EXPECT_LE(cleaned.size(), kPeerTextMaxLength);
  EXPECT_EQ(cleaned.count(u'\n'), 2);
  EXPECT_FALSE(cleaned.back().isHighSurrogate());
  EXPECT_TRUE(cleaned.back().isLowSurrogate());
}

TEST(PeerText, UnpairedSurrogateIsReplaced) {
  // Built from single units because a string literal cannot spell a lone surrogate.
  const QChar lone[] = {QChar(0xD800), QChar(u'a')};
  EXPECT_EQ(cleanPeerText(QString(lone, 2)), QString::fromUtf16(u"\uFFFDa"));
}

TEST(PeerText, IsolatedForSentences) {
  EXPECT_EQ(isolatedPeerText(u"  Bob\u202E \n"_qs), QString::fromUtf16(u"\u2068Bob\uFFFD\u2069"));
  // Blank text gives an empty string, not a bare pair of isolate marks.
  EXPECT_EQ(isolatedPeerText(u" \n "_qs), QString());
}

}  // namespace
}  // namespace qv::screens
