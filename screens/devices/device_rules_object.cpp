/*
 * Puts the plain device rules within reach of QML by converting between QVariantList and
 * DeviceType vectors, and keeps a cached list of translated type names. The constructor fills the
 * cache once, and a locale listener then runs readLabels() again for later changes of language.
 */
#include "screens/devices/device_rules_object.hpp"

#include <QPointer>

#include "records/enums.hpp"
#include "screens/devices/device_rules.hpp"
#include "shell/theme/theme.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

std::vector<DeviceType> typesOf(const QVariantList& list) {
  std::vector<DeviceType> types;
  for (const auto& value : list) types.push_back(static_cast<DeviceType>(value.toInt()));
  return types;
}

QVariantList listOf(const std::vector<DeviceType>& types) {
  QVariantList list;
  for (auto type : types) list.append(static_cast<int>(type));
  return list;
}

}  // namespace

// A number outside the label list gives an empty string instead of reading past its end.
QString deviceTypeLabel(int type) {
  const auto labels = i18n::t().devices.deviceTypes();
  if (type < 0 || static_cast<std::size_t>(type) >= labels.size()) return {};
  return QString::fromStdString(labels[static_cast<std::size_t>(type)]);
}

DeviceRulesObject::DeviceRulesObject(QObject* parent) : QObject(parent) {
  readLabels();
  listener_ = theme::localeListenerOnGui(this, [this] { readLabels(); });
}

void DeviceRulesObject::readLabels() {
  QStringList labels;
  for (const auto& label : i18n::t().devices.deviceTypes()) {
    labels.append(QString::fromStdString(label));
  }
  // The signal goes out only on a real difference, so QML bindings are not evaluated again for
  // equal texts.
  if (labels == typeLabels_) return;
  typeLabels_ = labels;
  Q_EMIT typeLabelsChanged();
}

QVariantList DeviceRulesObject::offeredFilterTypes(bool canHost) const {
  return listOf(screens::offeredFilterTypes(canHost));
}

QVariantList DeviceRulesObject::toggledHiddenTypes(const QVariantList& hidden, int type) const {
  return listOf(toggledHiddenType(typesOf(hidden), static_cast<DeviceType>(type)));
}

int DeviceRulesObject::finalIndex(int from, int dropPosition) const {
  return finalDropIndex(from, dropPosition);
}

}  // namespace qv::screens
