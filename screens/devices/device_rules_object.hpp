#pragma once
// The device rules that the cards and lists of QML use, as the singleton `DeviceRules`:
// the translated names of the device types (renewed when the language changes), the filter
// menu's entries and toggle, and the final index of a dragged card.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include "translations/locale_state.hpp"

namespace qv::screens {

class DeviceRulesObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(DeviceRules)
  QML_SINGLETON
  Q_PROPERTY(QStringList typeLabels READ typeLabels NOTIFY typeLabelsChanged)
 public:
  explicit DeviceRulesObject(QObject* parent = nullptr);

  QStringList typeLabels() const { return typeLabels_; }
  Q_INVOKABLE QVariantList offeredFilterTypes(bool canHost) const;
  Q_INVOKABLE QVariantList toggledHiddenTypes(const QVariantList& hidden, int type) const;
  Q_INVOKABLE int finalIndex(int from, int dropPosition) const;

 Q_SIGNALS:
  void typeLabelsChanged();

 private:
  void readLabels();
  QStringList typeLabels_;
  i18n::LocaleListenerHandle listener_;
};

// The translated name of a device type in the shown language.
QString deviceTypeLabel(int type);

}  // namespace qv::screens
