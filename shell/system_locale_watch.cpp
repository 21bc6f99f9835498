/*
 * Follows the system locale through localed's property signal and passes each new value on. A
 * change arrives either with its value, which is applied directly, or as a bare notice, after
 * which the value is asked for without blocking. Both paths end in the same step, which first
 * replaces the preferred languages and then calls the handler.
 */
#include "shell/system_locale_watch.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <string>
#include <vector>

#include "platform/logger/logger.hpp"
#include "translations/locale_state.hpp"

namespace qv::shell {
namespace {
const log::Logger kLog("TranslationProvider");
constexpr const char* kLocaledService = "org.freedesktop.locale1";
constexpr const char* kLocaledPath = "/org/freedesktop/locale1";
constexpr const char* kLocaledInterface = "org.freedesktop.locale1";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kLocaleProperty = "Locale";
}  // namespace

SystemLocaleWatch::SystemLocaleWatch(QObject* parent) : QObject(parent) {}

bool SystemLocaleWatch::start(QDBusConnection bus) {
  // Kept because a later fetch must ask on the same bus that the signals come from.
  bus_ = bus;
  if (!bus_.isConnected()) {
    kLog.info("No system bus: changes of the system locale are not followed");
    return false;
  }
  const bool connected =
      bus_.connect(kLocaledService, kLocaledPath, kPropertiesInterface, "PropertiesChanged", this,
                   SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  if (!connected) kLog.info("localed is not reachable: the system locale is not followed");
  return connected;
}

void SystemLocaleWatch::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList& invalidated) {
  // The signal belongs to the common properties interface, and its first argument names the
  // interface whose property changed. Others are of no interest here.
  if (interface != kLocaledInterface) return;
  if (const auto value = changed.find(kLocaleProperty); value != changed.end()) {
    apply(value->toStringList());
  } else if (invalidated.contains(kLocaleProperty)) {
    fetch();
  }
}

void SystemLocaleWatch::fetch() {
  auto call =
      QDBusMessage::createMethodCall(kLocaledService, kLocaledPath, kPropertiesInterface, "Get");
  call << QString(kLocaledInterface) << QString(kLocaleProperty);
  // The watcher is a child of this object: if this object goes first, the pending answer is
  // dropped with it and the callback cannot run on a dead object.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    // Deferred, because the watcher is still sending its own signal at this point.
    w->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *w;
    if (reply.isError()) {
      kLog.info("The system locale could not be read: " + reply.error().message().toStdString());
      return;
    }
    apply(reply.value().variant().toStringList());
  });
}

void SystemLocaleWatch::apply(const QStringList& assignments) {
  std::vector<std::string> list;
  for (const auto& assignment : assignments) list.push_back(assignment.toStdString());
  // Set before the handler is called, so that a handler which resolves the language again already
  // sees the new list. An entry looks like "LANG=de_DE.UTF-8".
  i18n::setPlatformPreferredLocales(i18n::preferredLocalesOfAssignments(list));
  if (changed_) changed_();
}

}  // namespace qv::shell
