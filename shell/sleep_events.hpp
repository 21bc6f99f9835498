#pragma once
// The desktop's sleep events from logind on the system bus: "sleep" before the computer
// sleeps and "woke_up" after (PrepareForSleep), "terminate_app" before it shuts down or
// restarts (PrepareForShutdown). Without a system bus there are none. Lives on the GUI
// thread.

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <string>

namespace qv::shell {

class SleepEventSource : public QObject {
  Q_OBJECT
 public:
  explicit SleepEventSource(QObject* parent = nullptr);
  // Connects to logind on `bus`; false (logged) when the bus is not there.
  bool start(QDBusConnection bus = QDBusConnection::systemBus());
  void setHandler(std::function<void(std::string)> handler) { handler_ = std::move(handler); }

 private Q_SLOTS:
  void prepareForSleep(bool sleeping);
  void prepareForShutdown(bool shuttingDown);

 private:
  std::function<void(std::string)> handler_;
};

}  // namespace qv::shell
