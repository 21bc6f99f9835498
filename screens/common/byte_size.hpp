#pragma once
// The size text every screen shows: bytes below 1 KiB, else the largest fitting unit up to
// TB, two decimals below 10 and one from 10 up; a dash when the size is unknown.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace qv::screens {

QString formatByteSize(std::optional<std::int64_t> bytes);

// `ByteSize.format(bytes)` for QML; an undefined, null or negative value is unknown.
class ByteSizeObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ByteSize)
  QML_SINGLETON
 public:
  explicit ByteSizeObject(QObject* parent = nullptr) : QObject(parent) {}
  Q_INVOKABLE QString format(const QVariant& bytes) const;
};

}  // namespace qv::screens
