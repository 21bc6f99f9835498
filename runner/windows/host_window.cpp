/*
 * Fills the main window with the engine's view and routes its messages. Creation builds the
 * controller at the size of the client area, connects plug-ins and the native channel, and
 * attaches the view last. Messages go to the controller first, then to the window's own cases,
 * then to the base class. The controller is released when the window is destroyed, or at the
 * latest with the object.
 */
#include "runner/windows/host_window.hpp"

#include "platform/channel/method_channel.hpp"
#include "runner/windows/plugin_registrant.hpp"
#include "runner/windows/windows_channel.hpp"

namespace qv::runner {

HostWindow::~HostWindow() {
  viewController_.reset();
}

bool HostWindow::onCreate() {
  if (!Win32Window::onCreate()) return false;
  RECT frame = clientArea();
  viewController_.reset();
  viewController_ = engineEmbedding().createViewController(frame.right - frame.left,
                                                           frame.bottom - frame.top, project_);
  // The embedding may give no controller at all; the entry then ends with 1.
  if (!viewController_ || !viewController_->engine() || !viewController_->view()) return false;

  registerPlugins(viewController_->engine()->pluginRegistry());

  channel::MethodChannel windowsChannel(viewController_->engine()->messenger(),
                                        kWindowsChannelName);
  // The window handle is read at each call, not when the handler is installed.
  windowsChannel.setMethodCallHandler(
      [this](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
        handleWindowsChannelCall(nativeHandle(), call, std::move(result));
      });

  attachContent(viewController_->view()->nativeWindow());
  return true;
}

void HostWindow::onDestroy() {
  viewController_.reset();
}

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // reset() clears the pointer before it deletes the controller, so messages arriving during the
  // teardown skip this step.
  if (viewController_) {
    if (auto result = viewController_->handleTopLevelWindowProc(window, message, wparam, lparam)) {
      return *result;
    }
  }
  switch (message) {
    case WM_FONTCHANGE:
      if (viewController_ && viewController_->engine())
        viewController_->engine()->reloadSystemFonts();
      break;
    case kCloseWindowMessage:
      // Both values must match: 0x8582 with wParam 0x801 leaves the window open and goes on to the
      // base class.
      if (wparam == kCloseWindowMessageWparam) ::DestroyWindow(window);
      break;
  }
  return Win32Window::handleMessage(window, message, wparam, lparam);
}

}  // namespace qv::runner
