#pragma once
// The desktop's own brightness and the window frame's. The "system" theme mode follows the
// desktop, never the window (whose brightness already includes the stored mode), and keeps
// following it while the program runs; the frame is told the brightness of the theme in
// force, so title bar and content match.

#include <QObject>
#include <functional>

class QWindow;

namespace qv::theme {

// Qt 6.4 has no colour-scheme query: a dark window colour in the application palette (the
// platform theme's, as the program sets none of its own) stands for a dark desktop.
bool desktopPaletteIsDark();

// On X11 the `_GTK_THEME_VARIANT` property of the window ("dark" or "light"), which window
// managers read for the frame; nothing on other platforms. False when the window system
// refused it.
bool applyWindowFrameBrightness(QWindow* window, bool dark);

// Calls `changed` with the desktop's brightness whenever the application palette changes
// (Qt sends that when the desktop's theme does) and it differs from the last one seen.
class DesktopThemeWatch : public QObject {
 public:
  using DarkQuery = std::function<bool()>;
  DesktopThemeWatch(DarkQuery isDark, std::function<void(bool)> changed, QObject* parent);
  ~DesktopThemeWatch() override;

  bool dark() const { return dark_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DarkQuery isDark_;
  std::function<void(bool)> changed_;
  bool dark_;
};

}  // namespace qv::theme
