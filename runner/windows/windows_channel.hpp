#pragma once
// The native channel "vantorel/windows": window placement and focus, adapter addresses,
// hidden files, the shell and the recycle bin.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel/method_channel.hpp"

namespace qv::runner {

// Answers `call` exactly once through `result`; `mainWindow` may be none.
void handleWindowsChannelCall(HWND mainWindow, const channel::MethodCall& call,
                              std::unique_ptr<channel::MethodResult> result);

// Top-left corner that centres a window of that size on the work area; integer halves
// truncate towards zero.
POINT centeredOrigin(const RECT& workArea, int width, int height);

bool isWindowOnTop(HWND window);
bool isWindowCloaked(HWND window);
std::optional<channel::EncodableList> listIPv4InterfaceAddresses();
std::vector<std::string> listHiddenFileNames(const std::string& path);
bool openWithShell(const std::string& path);
bool revealInExplorer(const std::string& path);
bool moveItemToTrash(const std::string& path);

}  // namespace qv::runner
