#pragma once
// The program's icon in the system tray for its whole life: a click toggles the main window,
// its menu brings the window forward or quits. The icon is made at start even when no tray
// host is there yet (a panel may start after the program); the close sequence asks
// `hostAvailable` whether hiding to the tray leaves a way back. Lives on the GUI thread.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>
#include <functional>
#include <memory>

namespace qv::shell {

// Restores a minimised window, shows it, brings it forward and gives it the keyboard focus.
void showAndFocusWindow(QWindow& window);

enum class TrayEntry { open, close };

// The decision of a click on the icon, apart from the window system.
struct TrayWindowView {
  bool visible = false;
  bool minimised = false;
  bool active = false;
};
bool isMainWindowOnTop(const TrayWindowView& view);

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<void()> exitApplication;
    // Whether some tray host shows icons now; replaceable for tests.
    std::function<bool()> hostAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Makes the window again when the program gave it back in the tray; none leaves only the
    // window set with `setWindow`.
    std::function<QWindow*()> makeWindow;
  };

  explicit TrayIcon(Hooks hooks, QObject* parent = nullptr);
  ~TrayIcon() override;

  // The window the icon toggles; null while the program holds none.
  void setWindow(QWindow* window) { window_ = window; }

  // Shows the icon with the menu in the current language; a repeated call (after a language
  // change) relabels the same menu in place, so the tray never shows a second icon.
  void initTray();
  // The last step of an exit.
  void remove();

  bool hostAvailable() const { return hooks_.hostAvailable(); }
  void handleTrayMenuClick(TrayEntry entry);
  void toggleWindowFromTray();

  QSystemTrayIcon& icon() { return icon_; }
  QMenu& menu() { return *menu_; }

 private:
  QWindow* windowToShow();

  Hooks hooks_;
  QPointer<QWindow> window_;
  QSystemTrayIcon icon_;
  // A tray menu has no parent widget; this object owns it.
  std::unique_ptr<QMenu> menu_;
  QAction* open_ = nullptr;
  QAction* close_ = nullptr;
};

}  // namespace qv::shell
