// A stand-in for the UI engine's Windows embedding, linked into the program in place of the
// real engine, which this build does not have. Its "application" records what the runner
// handed it and what the native channel answered, in the file named by QV_STANDIN_REPORT.
// QV_STANDIN_NO_VIEW=1 makes the view fail; QV_STANDIN_NO_CONTROLLER=1 gives no view
// controller at all; QV_STANDIN_DPI sets the DPI of every monitor;
// QV_STANDIN_ACTIONS lists what the application does once it runs, in order:
//   report       write the arguments, the registrations and the window's rectangle
//   call:<name>  call <name> on "vantorel/windows" with no argument and record the reply
//   fontchange   send WM_FONTCHANGE to the main window
//   nudge        post message 0x8582 with wParam 0x801 (which must not close the window)
//   close        post message 0x8582 with wParam 0x800

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/channel/method_channel.hpp"
#include "runner/windows/engine_embedding.hpp"

namespace qv::runner {

namespace {

// Private messages in the WM_APP range, posted to the view window only. Their values 0x8001 and
// 0x8002 stay clear of the close message 0x8582.
constexpr UINT kStartApplicationMessage = WM_APP + 1;
constexpr UINT kNextActionMessage = WM_APP + 2;
constexpr UINT kDefaultDpi = 96;
constexpr const wchar_t* kViewClassName = L"QuorvaneStandInView";

// An unset variable and an empty one read the same.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The file is opened and closed for every line, so the lines written so far survive a sudden end
// of the process. Binary mode keeps the line end a single newline character.
void appendReport(const std::string& line) {
  std::string path = environment("QV_STANDIN_REPORT");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << "\n";
}

// Empty parts are dropped, so "report,,close" gives two actions and an empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Writes each byte as two digits, so arguments with spaces or non-ASCII text stay unambiguous in
// the report. The loop variable is unsigned because a negative char such as 0xE9 would print as
// ffffffe9.
std::string hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", c);
    out += buffer;
  }
  return out;
}

// Records every channel handler in the order it is set.
class RecordingMessenger : public channel::LocalMessenger {
 public:
  void setMessageHandler(const std::string& name, channel::BinaryMessageHandler handler) override {
    // A call that clears a handler is recorded like one that sets it, and a name set twice appears
    // twice.
    order.push_back(name);
    LocalMessenger::setMessageHandler(name, std::move(handler));
  }
  std::vector<std::string> order;
};

class StandInRegistrar : public PluginRegistrar {
 public:
  StandInRegistrar(channel::BinaryMessenger& messenger, HWND view)
      : messenger_(messenger), view_(view) {}
  channel::BinaryMessenger& messenger() override { return messenger_; }
  // Looked up at each call, because the plug-ins get their registrars before the runner attaches
  // the view to its window.
  HWND topLevelWindow() override { return ::GetAncestor(view_, GA_ROOT); }

 private:
  channel::BinaryMessenger& messenger_;
  HWND view_;
};

// One object serves as engine and as plug-in registry, so the names requested and the handlers set
// can be reported from one place.
class StandInEngine : public Engine, public PluginRegistry {
 public:
  explicit StandInEngine(HWND view) : view_(view) {}
  channel::BinaryMessenger& messenger() override { return messenger_; }
  PluginRegistry& pluginRegistry() override { return *this; }
  void reloadSystemFonts() override { ++fontReloads; }

  PluginRegistrar* registrarForPlugin(const std::string& name) override {
    requested.push_back(name);
    // The registrars are held by pointer, so those already handed out stay valid when the vector
    // grows. They refer to messenger_, which is declared earlier and therefore destroyed after
    // them.
    registrars_.push_back(std::make_unique<StandInRegistrar>(messenger_, view_));
    return registrars_.back().get();
  }

  RecordingMessenger messenger_;
  std::vector<std::string> requested;
  int fontReloads = 0;

 private:
  HWND view_;
  std::vector<std::unique_ptr<StandInRegistrar>> registrars_;
};

class StandInView : public EngineView {
 public:
  explicit StandInView(HWND window) : window_(window) {}
  ~StandInView() override { ::DestroyWindow(window_); }
  HWND nativeWindow() override { return window_; }

 private:
  HWND window_;
};

class StandInController;

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Owns the view and the engine and plays the application. The constructor posts a start message to
// the view window, viewProc passes it back here, and from then on each action posts the message
// that triggers the next.
class StandInController : public ViewController {
 public:
  StandInController(int width, int height, const EngineProject& project) : project_(project) {
    appendReport("controller=" + std::to_string(width) + "x" + std::to_string(height));
    // Returning here leaves both engine and view null, which the runner must treat as a failed
    // creation.
    if (environment("QV_STANDIN_NO_VIEW") == "1") return;
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = viewProc;
    viewClass.hInstance = ::GetModuleHandleW(nullptr);
    viewClass.lpszClassName = kViewClassName;
    ::RegisterClassW(&viewClass);
    // A message-only parent until the runner attaches the view to its window.
    HWND window =
        ::CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                          HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // A failed window creation ends in the same state as QV_STANDIN_NO_VIEW.
    if (window == nullptr) return;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    view_ = std::make_unique<StandInView>(window);
    engine_ = std::make_unique<StandInEngine>(window);
    actions_ = split(environment("QV_STANDIN_ACTIONS"), ',');
    // The application starts once the message loop runs, as the engine's does.
    ::PostMessageW(window, kStartApplicationMessage, 0, 0);
  }

  ~StandInController() override {
    // The count has to be read before the engine is released. Without an engine no shutdown line
    // is written.
    if (engine_)
      appendReport("engine shut down, font reloads " + std::to_string(engine_->fontReloads));
    // The engine goes before the view, since its registrars hold the view's window handle.
    engine_.reset();
    view_.reset();
  }

  Engine* engine() override { return engine_.get(); }
  EngineView* view() override { return view_.get(); }
  // Nothing is handled here, so font change and close messages reach the runner's own cases.
  std::optional<LRESULT> handleTopLevelWindowProc(HWND, UINT, WPARAM, LPARAM) override {
    return std::nullopt;
  }

  void startApplication() {
    appendReport("started");
    nextAction();
  }

  // Runs one action per message. Going back to the message loop in between lets the window process
  // what an action posted, such as the nudge, before the next action begins.
  void nextAction() {
    // Once the list is used up no message is posted, and the window simply stays open.
    if (next_ >= actions_.size()) return;
    const std::string action = actions_[next_++];
    HWND top = ::GetAncestor(view_->nativeWindow(), GA_ROOT);
    if (action == "report") {
      report(top);
    } else if (action.rfind("call:", 0) == 0) {
      channel::MethodChannel windows(engine_->messenger(), "vantorel/windows");
      // Skips the five characters of the prefix, so "call:abc" invokes abc.
      std::string method = action.substr(5);
      // The name is captured by value, so the reply can be recorded even after this function has
      // returned.
      windows.invokeMethod(method, {}, [method](const channel::MethodResponse& r) {
        appendReport("reply " + method + "=" +
                     (r.kind == channel::MethodResponse::Kind::success ? channel::describe(r.value)
                      : r.kind == channel::MethodResponse::Kind::error ? "error " + r.errorCode
                                                                       : "not implemented"));
      });
    } else if (action == "fontchange") {
      ::SendMessageW(top, WM_FONTCHANGE, 0, 0);
    } else if (action == "nudge") {
      ::PostMessageW(top, 0x8582, 0x801, 0);
    } else if (action == "close") {
      ::PostMessageW(top, 0x8582, 0x800, 0);
      // No next message is posted, so actions listed after close do not run.
      return;
    }
    ::PostMessageW(view_->nativeWindow(), kNextActionMessage, 0, 0);
  }

 private:
  void report(HWND top) {
    std::string arguments;
    // The count comes first, so no argument (0:) differs from a single empty one (1:). The
    // arguments a and b give "arguments=2:61 62".
    for (const auto& a : project_.entryArguments)
      arguments += (arguments.empty() ? "" : " ") + hex(a);
    appendReport("arguments=" + std::to_string(project_.entryArguments.size()) + ":" + arguments);
    std::string requested;
    for (const auto& name : engine_->requested) requested += name + ";";
    appendReport("registrars=" + requested);
    std::string handlers;
    for (const auto& name : engine_->messenger_.order) handlers += name + ";";
    appendReport("handlers=" + handlers);
    // Screen coordinates of the whole window including its frame, written as left, top, width and
    // height.
    RECT frame{};
    ::GetWindowRect(top, &frame);
    appendReport("window=" + std::to_string(frame.left) + "," + std::to_string(frame.top) + "," +
                 std::to_string(frame.right - frame.left) + "," +
                 std::to_string(frame.bottom - frame.top));
    RECT client{};
    ::GetClientRect(top, &client);
    RECT view{};
    ::GetWindowRect(view_->nativeWindow(), &view);
    // A client rectangle starts at 0,0, so its right and bottom are its width and height. Only the
    // sizes are compared, not the view's position.
    appendReport(std::string("viewFillsClient=") + ((view.right - view.left == client.right &&
                                                     view.bottom - view.top == client.bottom)
                                                        ? "1"
                                                        : "0"));
    appendReport(std::string("visible=") + (::IsWindowVisible(top) ? "1" : "0"));
    wchar_t className[256] = {};
    ::GetClassNameW(top, className, 256);
    appendReport(
        std::string("classMatches=") +
        (std::wstring(className) == L"ZENTROVE-35252CE5-7183-458D-AC13-F6CE0358AD27" ? "1" : "0"));
  }

  EngineProject project_;
  std::unique_ptr<StandInView> view_;
  std::unique_ptr<StandInEngine> engine_;
  std::vector<std::string> actions_;
  std::size_t next_ = 0;
};

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer is null until the constructor stores it, so messages sent while the window is
  // being created get the default handling.
  auto* controller =
      reinterpret_cast<StandInController*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (controller != nullptr && message == kStartApplicationMessage) {
    controller->startApplication();
    return 0;
  }
  if (controller != nullptr && message == kNextActionMessage) {
    controller->nextAction();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

class StandInEmbedding : public EngineEmbedding {
 public:
  std::unique_ptr<ViewController> createViewController(int width, int height,
                                                       const EngineProject& project) override {
    // Lets the runner's check for a missing controller be exercised, apart from the case of a
    // controller without engine and view.
    if (environment("QV_STANDIN_NO_CONTROLLER") == "1") {
      appendReport("controller=none");
      return nullptr;
    }
    return std::make_unique<StandInController>(width, height, project);
  }
  UINT dpiForMonitor(HMONITOR) override {
    // The text is read as a decimal number, so "144" gives 144 for every monitor; text that does
    // not start with a number makes std::stoul throw.
    std::string dpi = environment("QV_STANDIN_DPI");
    return dpi.empty() ? kDefaultDpi : static_cast<UINT>(std::stoul(dpi));
  }
  void resyncOutputStreams() override {}
};

}  // namespace

// Created at the first call and kept until the program ends, so the reference stays valid for
// callers.
EngineEmbedding& engineEmbedding() {
  static StandInEmbedding embedding;
  return embedding;
}

}  // namespace qv::runner
