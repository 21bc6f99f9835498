#pragma once
// The size text for QML: `formatByteSize` of the Recent page's rules.

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "screens/recent/recent_rules.hpp"

namespace qv::screens {

class RecentFormat : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  explicit RecentFormat(QObject* parent = nullptr) : QObject(parent) {}
  Q_INVOKABLE QString byteSize(qint64 bytes) const { return formatByteSize(bytes); }
};

}  // namespace qv::screens
