// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <memory>

#include "runner/windows/engine_embedding.hpp"
#include "runner/windows/host_window.hpp"
#include "runner/windows/utils.hpp"

namespace {

// Position and size are logical units, not physical pixels, as the types they are passed in say.
constexpr int kWindowOriginX = 10;
constexpr int kWindowOriginY = 10;
constexpr int kWindowWidth = 500;
constexpr int kWindowHeight = 600;
constexpr int kExitCreateFailed = 1;
constexpr int kExitNormal = 0;

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  using namespace qv::runner;
  // The debugger is only asked about when there is no parent console to attach to, so a start from
  // a terminal keeps using that terminal.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
    createAndAttachConsole();
  }
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project = makeEngineProject(L"data");
  // The entry point stays empty, which selects the application's default one.
  project.entryArguments = commandLineArgumentsUtf8();

  auto window = std::make_unique<HostWindow>(project);
  if (!window->create(L"Quorvane", LogicalPoint{kWindowOriginX, kWindowOriginY},
                      LogicalSize{kWindowWidth, kWindowHeight})) {
    window.reset();
    return kExitCreateFailed;
  }
  window->setQuitOnClose(true);

  MSG message;
  // GetMessageW returns 0 for WM_QUIT, which ends the loop.
  while (::GetMessageW(&message, nullptr, 0, 0)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  ::CoUninitialize();
  window.reset();
  return kExitNormal;
}
