#pragma once
// The desktop's sleep events from logind (PrepareForSleep on the system bus): "sleep"
// before the computer sleeps, "woke_up" after. Without a system bus there are none.
// Lives on the GUI thread.

#include <QObject>
#include <functional>
#include <string>

namespace qv::shell {

class SleepEventSource : public QObject {
  Q_OBJECT
 public:
  explicit SleepEventSource(QObject* parent = nullptr);
  // Connects to logind; false (logged) when there is no system bus.
  bool start();
  void setHandler(std::function<void(std::string)> handler) { handler_ = std::move(handler); }

 private slots:
  void prepareForSleep(bool sleeping);

 private:
  std::function<void(std::string)> handler_;
};

}  // namespace qv::shell
