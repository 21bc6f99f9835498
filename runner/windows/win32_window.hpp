#pragma once
// A DPI-aware top-level window: registers its class once, creates the window scaled to the
// DPI of the monitor at its origin, binds the native window to the object and hands
// messages to a virtual handler.

#include <windows.h>

#include <string>

namespace qv::runner {

inline constexpr const wchar_t* kWindowClassName = L"ZENTROVE-35252CE5-7183-458D-AC13-F6CE0358AD27";
inline constexpr int kIconResourceId = 101;
inline constexpr double kBaseDpi = 96.0;

struct LogicalPoint {
  int x;
  int y;
};
struct LogicalSize {
  int width;
  int height;
};

// A logical coordinate at `dpi`, truncated towards zero.
int scaleToDpi(int logical, UINT dpi);

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  bool create(const std::wstring& title, const LogicalPoint& origin, const LogicalSize& size);
  void destroy();
  HWND nativeHandle() const { return window_; }
  void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
  RECT clientArea() const;
  void attachContent(HWND content);

  static int activeWindowCount();

 protected:
  virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool onCreate() { return true; }
  virtual void onDestroy() {}

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  bool quitOnClose_ = false;
  HWND window_ = nullptr;
  HWND child_ = nullptr;
};

}  // namespace qv::runner
