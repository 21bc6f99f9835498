#pragma once
// Whether the first-run welcome lies over the home page, and its completion: the stored
// "welcome_completed" flag is written first, and only once that worked does the welcome go.
// Also answers whether the welcome asks for a first shared folder: on a computer that hosts
// folders and shares none yet. The window opens the welcome's pages through it: the
// share-folder page (from the welcome, or from this computer's row when it shares nothing)
// and the welcome again as a page of its own (from the settings).

#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QObject>
#include <QString>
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

  // Asks the window for the share-folder page, titled `title` (the product's name when
  // empty); `closed` runs once the page has gone, whichever way it went.
  void requestShareFolderPage(const QString& title, std::function<void()> closed);
  // The window's answer to shareFolderPageRequested.
  Q_INVOKABLE void shareFolderPageClosed(int ticket);
  // The settings' "show welcome again": the welcome at once, as a page of its own that
  // stores nothing.
  Q_INVOKABLE void showAgain();

 Q_SIGNALS:
  void showWelcomeChanged();
  void sharedFoldersChanged();
  void shareFolderPageRequested(const QString& title, int ticket);
  void welcomePageRequested();

 private:
  Services services_;
  bool showWelcome_ = false;
  bool canHost_ = false;
  int sharedFolders_ = 0;
  int nextTicket_ = 1;
  QHash<int, std::function<void()>> pageClosed_;
};

}  // namespace qv::shell
