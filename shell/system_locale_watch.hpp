#pragma once
// Changes of the system locale on Linux, as systemd's localed publishes them
// (org.freedesktop.locale1, property "Locale", on the system bus). A running program's own
// environment (LANG, LANGUAGE, ...) never changes, so this is the change of the locale
// settings it can observe: each one replaces the platform's preferred languages with those
// the new system locale names, then tells the handler. Without localed there are none.
// Lives on the GUI thread.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace qv::shell {

class SystemLocaleWatch : public QObject {
  Q_OBJECT
 public:
  explicit SystemLocaleWatch(QObject* parent = nullptr);
  // False (logged) when the bus is not there.
  bool start(QDBusConnection bus = QDBusConnection::systemBus());
  void setHandler(std::function<void()> changed) { changed_ = std::move(changed); }

 private Q_SLOTS:
  void propertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated);

 private:
  void fetch();
  void apply(const QStringList& assignments);

  QDBusConnection bus_{QString()};
  std::function<void()> changed_;
};

}  // namespace qv::shell
