#pragma once
// Whether the first-run welcome lies over the home page, and its completion: the stored
// "welcome_completed" flag is written first, and only once that worked does the welcome go.
// Also answers whether the welcome asks for a first shared folder: on a computer that hosts
// folders and shares none yet.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <functional>

namespace qv::shell {

class WelcomeGate : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The program's one gate is App.welcome")
  Q_PROPERTY(bool showWelcome READ showWelcome NOTIFY showWelcomeChanged)
  Q_PROPERTY(bool needsSharedFolder READ needsSharedFolder NOTIFY sharedFoldersChanged)
  Q_PROPERTY(bool hasSharedFolder READ hasSharedFolder NOTIFY sharedFoldersChanged)
 public:
  struct Services {
    // Stores "welcome_completed"; `done` answers on the GUI thread whether it was stored.
    std::function<void(std::function<void(bool ok)> done)> storeCompleted;
  };

  explicit WelcomeGate(QObject* parent = nullptr);

  void setServices(Services services) { services_ = std::move(services); }
  // From the stored flag, once at start-up.
  void setShowWelcome(bool show);
  void setCanHost(bool canHost);
  void setSharedFolderCount(int count);

  bool showWelcome() const { return showWelcome_; }
  // Decided by whether this computer hosts folders, not by its platform's name.
  bool needsSharedFolder() const { return canHost_ && sharedFolders_ == 0; }
  bool hasSharedFolder() const { return sharedFolders_ > 0; }

  // Answers `done(ok)` once stored (or failed); the welcome goes only when it worked.
  void completeWelcome(std::function<void(bool ok)> done);

 signals:
  void showWelcomeChanged();
  void sharedFoldersChanged();

 private:
  Services services_;
  bool showWelcome_ = false;
  bool canHost_ = false;
  int sharedFolders_ = 0;
};

}  // namespace qv::shell
