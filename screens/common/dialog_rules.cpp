/*
 * Works out the name dialogs' selection and returned text, and tells one name from several; the
 * QML singleton wraps these free functions.
 */
#include "screens/common/dialog_rules.hpp"

namespace qv::screens {

TextRange initialNameSelection(const QString& text, bool selectBaseName) {
  const int length = static_cast<int>(text.size());
  if (!selectBaseName) return {length, length};
  const int dot = static_cast<int>(text.lastIndexOf(QLatin1Char('.')));
  // "report.tar.gz" gives {0, 10}, selecting "report.tar"; ".profile", "name." and "name" are
  // selected whole.
  if (dot > 0 && dot < length - 1) return {0, dot};
  return {0, length};
}

QString submittedName(const QString& text) {
  return text.trimmed();
}

bool isSingleName(const QString& names) {
  return !names.contains(QLatin1Char('\n'));
}

QVariantMap DialogRules::initialSelection(const QString& text, bool selectBaseName) const {
  const TextRange range = initialNameSelection(text, selectBaseName);
  return {{QStringLiteral("start"), range.start}, {QStringLiteral("end"), range.end}};
}

}  // namespace qv::screens
