#pragma once
// The date and time of a history entry or a file's modification in the user's language and
// conventions: the language's own patterns for a numeric date (skeleton "yMd") and an hour and
// minute in its preferred clock (skeleton "jm"), in local time, joined by one space. The formatters
// are made once per language and kept. GUI thread only.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>

namespace qv::screens {

// `languageTag` as the texts name it ("en", "de", "zh-Hans").
QString formatHistoryTime(std::int64_t millisecondsSinceEpoch, const QString& languageTag);

// `TimeText.format(milliseconds, languageTag)` for QML: the same text; empty for an undefined
// or null time.
class TimeTextObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TimeText)
  QML_SINGLETON
 public:
  explicit TimeTextObject(QObject* parent = nullptr) : QObject(parent) {}
  Q_INVOKABLE QString format(const QVariant& milliseconds, const QString& languageTag) const;
};

}  // namespace qv::screens
