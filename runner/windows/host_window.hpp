#pragma once
// The main window: its whole client area is the engine's view. Creating it starts the
// engine, registers the plug-ins and installs the native channel.

#include <memory>

#include "runner/windows/engine_embedding.hpp"
#include "runner/windows/win32_window.hpp"

namespace qv::runner {

// Sent by the application's single-instance handling to end this instance.
inline constexpr UINT kCloseWindowMessage = 0x8582;
inline constexpr WPARAM kCloseWindowMessageWparam = 0x800;
inline constexpr const char* kWindowsChannelName = "vantorel/windows";

class HostWindow : public Win32Window {
 public:
  explicit HostWindow(const EngineProject& project) : project_(project) {}
  ~HostWindow() override;

 protected:
  bool onCreate() override;
  void onDestroy() override;
  LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  EngineProject project_;
  std::unique_ptr<ViewController> viewController_;
};

}  // namespace qv::runner
