#include "runner/windows/win32_window.hpp"

#include "runner/windows/engine_embedding.hpp"

namespace qv::runner {

namespace {

int gActiveWindowCount = 0;

struct WindowClassRegistrar {
  bool classRegistered = false;
};

WindowClassRegistrar& windowClassRegistrar() {
  static WindowClassRegistrar registrar;
  return registrar;
}

void unregisterWindowClass() {
  ::UnregisterClassW(kWindowClassName, nullptr);
  windowClassRegistrar().classRegistered = false;
}

// Lets the frame and caption follow the DPI on systems that offer it.
void enableFullDpiSupportIfAvailable(HWND window) {
  HMODULE user32 = ::LoadLibraryW(L"User32.dll");
  if (user32 == nullptr) return;
  using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr) enable(window);
  ::FreeLibrary(user32);
}

}  // namespace

int scaleToDpi(int logical, UINT dpi) {
  return static_cast<int>(logical * (static_cast<double>(dpi) / kBaseDpi));
}

Win32Window::Win32Window() {
  ++gActiveWindowCount;
}

Win32Window::~Win32Window() {
  --gActiveWindowCount;
  destroy();
}

int Win32Window::activeWindowCount() {
  return gActiveWindowCount;
}

bool Win32Window::create(const std::wstring& title, const LogicalPoint& origin,
                         const LogicalSize& size) {
  destroy();
  auto& registrar = windowClassRegistrar();
  if (!registrar.classRegistered) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconResourceId));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClassName;
    ::RegisterClassW(&windowClass);
    registrar.classRegistered = true;
  }

  HMONITOR monitor = ::MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  UINT dpi = engineEmbedding().dpiForMonitor(monitor);

  HWND window = ::CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  scaleToDpi(origin.x, dpi), scaleToDpi(origin.y, dpi),
                                  scaleToDpi(size.width, dpi), scaleToDpi(size.height, dpi),
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;
  return onCreate();
}

void Win32Window::destroy() {
  onDestroy();
  if (window_ != nullptr) {
    ::DestroyWindow(window_);
    window_ = nullptr;
  }
  if (gActiveWindowCount == 0) unregisterWindowClass();
}

RECT Win32Window::clientArea() const {
  RECT rect{};
  ::GetClientRect(window_, &rect);
  return rect;
}

void Win32Window::attachContent(HWND content) {
  child_ = content;
  ::SetParent(content, window_);
  RECT area = clientArea();
  ::MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  ::SetFocus(child_);
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    enableFullDpiSupportIfAvailable(window);
    self->window_ = window;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) return self->handleMessage(window, message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      window_ = nullptr;
      // The native window is gone: later messages of its teardown must not reach this
      // object, which may itself be destroyed before they arrive.
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      onDestroy();
      if (gActiveWindowCount == 0) unregisterWindowClass();
      if (quitOnClose_) ::PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      auto* suggested = reinterpret_cast<RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (child_ != nullptr) {
        RECT area = clientArea();
        ::MoveWindow(child_, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (child_ != nullptr) ::SetFocus(child_);
      return 0;
  }
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace qv::runner
