/*
 * Cleans a text in one pass over its code points, gathering finished lines in a list and the
 * current one in a string, then folds surplus lines and joins them. Line breaks and blanks are
 * sorted out first, since the category test behind them would turn a tab or line feed into U+FFFD.
 */
#include "screens/common/peer_text.hpp"

#include <QChar>
#include <QStringList>
#include <algorithm>

namespace qv::screens {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isLineBreak(char32_t c) {
  return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// Joiners shape scripts and emoji; they reorder and hide nothing.
bool isHarmlessFormat(char32_t c) {
  return c == 0x200C || c == 0x200D;
}

bool mustBeNeutralised(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:      // C0, C1, DEL
    case QChar::Other_Format:       // bidi marks, embeddings, overrides, isolates, zero widths
    case QChar::Other_Surrogate:    // unpaired halves
    case QChar::Other_NotAssigned:  // what a later standard may make a control
      return !isHarmlessFormat(c);
    default:
      return false;
  }
}

bool isBlank(char32_t c) {
  return c == u'\t' || QChar::category(c) == QChar::Separator_Space;
}

}  // namespace

QString cleanPeerText(const QString& raw, int maxLines) {
  maxLines = std::max(maxLines, 1);
  QStringList lines;
  QString line;
  bool pendingSpace = false;
  int length = 0;
  auto endLine = [&] {
    if (!line.isEmpty()) {
      length += static_cast<int>(line.size()) + 1;
      lines.append(line);
    }
    line.clear();
    pendingSpace = false;
  };
  const auto ucs4 = raw.toUcs4();  // unpaired surrogates arrive as themselves
  for (char32_t c : ucs4) {
    if (isLineBreak(c)) {
      endLine();
      continue;
    }
    if (isBlank(c)) {
      // A blank is only noted here and written before the next visible character, so blanks at
      // either end of a line vanish and a run becomes one.
      pendingSpace = !line.isEmpty();
      continue;
    }
    const qsizetype needed = (pendingSpace ? 1 : 0) + (QChar::requiresSurrogates(c) ? 2 : 1);
    // `length` counts finished lines with one separator each, so the joined result stays within
    // the limit.
    if (length + line.size() + needed > kPeerTextMaxLength) break;
    if (pendingSpace) {
      line.append(u' ');
      pendingSpace = false;
    }
    if (mustBeNeutralised(c)) c = kReplacement;
    line.append(QString::fromUcs4(&c, 1));
  }
  endLine();
  if (lines.size() > maxLines) {
    // With `maxLines` 2, the lines a, b, c become "a" and "b c".
    const QStringList rest = lines.mid(maxLines - 1);
    lines = lines.first(maxLines - 1);
    lines.append(rest.join(u' '));
  }
  return lines.join(u'\n');
}

QString isolatedPeerText(const QString& raw) {
  const QString cleaned = cleanPeerText(raw);
  if (cleaned.isEmpty()) return cleaned;
  // The isolate marks go on after cleaning, which would replace them; a closing mark in `raw` is
  // already U+FFFD and cannot end the isolate early.
  return QChar(0x2068) + cleaned + QChar(0x2069);
}

}  // namespace qv::screens
