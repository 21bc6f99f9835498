#pragma once
// The rules of the shared dialogs that are more than layout: what a name dialog selects when
// it opens, what it returns, and whether a conflict question is about one file or several.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qv::screens {

struct TextRange {
  int start = 0;
  int end = 0;
  bool operator==(const TextRange&) const = default;
};

// With `selectBaseName`, the name before its last "." when that point is neither the first
// nor the last character; otherwise the whole text. Without it, no selection and the caret
// after the last character (start == end == length).
TextRange initialNameSelection(const QString& text, bool selectBaseName);
// What a name dialog returns: the text without blanks before and after it.
QString submittedName(const QString& text);
// One name (no line break) or several.
bool isSingleName(const QString& names);

class DialogRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  // {start, end}.
  Q_INVOKABLE QVariantMap initialSelection(const QString& text, bool selectBaseName) const;
  Q_INVOKABLE QString submittedName(const QString& text) const {
    return qv::screens::submittedName(text);
  }
  Q_INVOKABLE bool isSingleName(const QString& names) const {
    return qv::screens::isSingleName(names);
  }
};

}  // namespace qv::screens
