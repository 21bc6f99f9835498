/*
 * Reads whether the desktop palette is dark, marks a window's frame as dark or light on X11, and
 * reports when the palette's darkness flips.
 */
#include "shell/theme/desktop_theme.hpp"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QWindow>
#include <cstdlib>
#include <cstring>

namespace qv::theme {
namespace {

constexpr int kDarkLightness = 128;
constexpr char kVariantProperty[] = "_GTK_THEME_VARIANT";

}  // namespace

bool desktopPaletteIsDark() {
  return QGuiApplication::palette().color(QPalette::Window).lightness() < kDarkLightness;
}

bool applyWindowFrameBrightness(QWindow* window, bool dark) {
  if (!window) return false;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // Without X11 there is no property to set, and that counts as success.
  if (!x11) return true;
  xcb_connection_t* connection = x11->connection();
  if (!connection) return false;
  // Both atoms are requested before either reply is awaited, which saves a round trip to the
  // server.
  const xcb_intern_atom_cookie_t nameCookie =
      xcb_intern_atom(connection, 0, std::strlen(kVariantProperty), kVariantProperty);
  const xcb_intern_atom_cookie_t typeCookie = xcb_intern_atom(connection, 0, 11, "UTF8_STRING");
  xcb_intern_atom_reply_t* name = xcb_intern_atom_reply(connection, nameCookie, nullptr);
  xcb_intern_atom_reply_t* type = xcb_intern_atom_reply(connection, typeCookie, nullptr);
  bool applied = false;
  if (name && type) {
    const char* value = dark ? "dark" : "light";
    // Format 8 makes the length a byte count: 4 for "dark", 5 for "light", with no terminator.
    const xcb_void_cookie_t change = xcb_change_property_checked(
        connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), name->atom,
        type->atom, 8, static_cast<uint32_t>(std::strlen(value)), value);
    // Waits for the server's verdict; null means success, and free() accepts null.
    xcb_generic_error_t* error = xcb_request_check(connection, change);
    applied = error == nullptr;
    std::free(error);
  }
  std::free(name);
  std::free(type);
  return applied;
}

DesktopThemeWatch::DesktopThemeWatch(DarkQuery isDark, std::function<void(bool)> changed,
                                     QObject* parent)
    : QObject(parent), isDark_(std::move(isDark)), changed_(std::move(changed)), dark_(isDark_()) {
  // The application object must already exist when a watch is created.
  QCoreApplication::instance()->installEventFilter(this);
}

DesktopThemeWatch::~DesktopThemeWatch() {
  // The application may be gone before the watch is.
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool DesktopThemeWatch::eventFilter(QObject* watched, QEvent* event) {
  // An application-wide filter also sees other objects' events, hence the check on `watched`.
  if (watched == QCoreApplication::instance() &&
      event->type() == QEvent::ApplicationPaletteChange) {
    const bool dark = isDark_();
    if (dark != dark_) {
      // Stored before the callback, so a palette event raised inside it compares against the new
      // state.
      dark_ = dark;
      changed_(dark);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qv::theme
