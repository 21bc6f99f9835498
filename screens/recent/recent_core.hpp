#pragma once
// What the Recent page uses of the core, seen from the GUI thread: snapshots of the history
// and of the incoming transfers, and the calls that change the history and cancel an
// incoming upload. Every answer arrives on the GUI thread. The program's implementation goes
// through the bridge to the registry on the app loop; tests hand a scripted one to the page.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "client/history_store.hpp"
#include "client/incoming_transfers.hpp"

namespace qv {
class ProviderContainer;
namespace shell {
class QtBridge;
}
}  // namespace qv

namespace qv::screens {

struct RecentSnapshot {
  HistoryList history;
  IncomingTransfersState transfers;
};

class RecentCore : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("handed to the Recent page by whoever opens it")
 public:
  using Predicate = std::function<bool(const RecentFileEntry&)>;
  // True when the change was stored; false leaves the history as it was.
  using Done = std::function<void(bool stored)>;

  explicit RecentCore(QObject* parent = nullptr) : QObject(parent) {}

  const RecentSnapshot& snapshot() const { return snapshot_; }

  virtual void removeHistoryWhere(Predicate predicate, Done done) = 0;
  virtual void clearHistory(Done done) = 0;
  // Cancels the upload session as its receiver; the transfer leaves the list when it ends.
  virtual void cancelUploadSession(std::string sessionId) = 0;

 Q_SIGNALS:
  void changed();

 protected:
  void publish(RecentSnapshot snapshot);

 private:
  RecentSnapshot snapshot_;
};

class RegistryRecentCore : public RecentCore {
  Q_OBJECT
 public:
  RegistryRecentCore(shell::QtBridge& bridge, std::weak_ptr<ProviderContainer> container,
                     QObject* parent = nullptr);

  void removeHistoryWhere(Predicate predicate, Done done) override;
  void clearHistory(Done done) override;
  void cancelUploadSession(std::string sessionId) override;
  void follow(std::weak_ptr<ProviderContainer> container);

 private:
  void attach();
  void change(std::function<boost::asio::awaitable<void>(ProviderContainer&)> body, Done done,
              const char* failure);

  shell::QtBridge& bridge_;
  std::weak_ptr<ProviderContainer> container_;
};

}  // namespace qv::screens
