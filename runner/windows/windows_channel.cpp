/*
 * Answers the Windows channel's method calls: handleWindowsChannelCall picks a function by method
 * name and replies through the result it was given. File and shell functions first turn the UTF-8
 * path into UTF-16 and give up when nothing comes out of that. Nothing is kept between calls;
 * failures come back as false, none or an empty list, which the dispatcher turns into a reply.
 */
#include "runner/windows/windows_channel.hpp"

// clang-format off
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <cstdint>
#include <cwchar>

#include "runner/windows/utils.hpp"

namespace qv::runner {

namespace {

using channel::EncodableList;
using channel::EncodableMap;
using channel::EncodableValue;

constexpr std::size_t kClassNameBufferLength = 256;
constexpr std::size_t kAddressBufferLength = 22;
// ShellExecuteW reports success by a value greater than 32; 32 and below are error codes.
constexpr INT_PTR kShellExecuteSuccessAbove = 32;

constexpr const wchar_t* kShellWindowClasses[] = {L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd",
                                                  L"NotifyIconOverflowWindow", L"Progman",
                                                  L"WorkerW"};

// The "path" text of a path argument; none for every other shape.
std::optional<std::string> pathArgument(const EncodableValue& arguments) {
  const auto* map = arguments.as<EncodableMap>();
  if (map == nullptr) return std::nullopt;
  const auto* value = map->find("path");
  if (value == nullptr) return std::nullopt;
  const auto* path = value->as<std::string>();
  if (path == nullptr || path->empty()) return std::nullopt;
  return *path;
}

// A window the user could be looking at. IsWindowVisible stays true for minimised and for cloaked
// windows, so both are ruled out separately.
bool isUsableWindow(HWND window) {
  return ::IsWindow(window) && ::IsWindowVisible(window) && !::IsIconic(window) &&
         !isWindowCloaked(window);
}

bool isShellWindow(HWND window) {
  wchar_t className[kClassNameBufferLength] = {};
  if (::GetClassNameW(window, className, static_cast<int>(kClassNameBufferLength)) == 0) {
    return false;
  }
  for (const wchar_t* shellClass : kShellWindowClasses) {
    if (::lstrcmpW(className, shellClass) == 0) return true;
  }
  return false;
}

bool centerWindow(HWND window) {
  RECT frame{};
  if (window == nullptr || !::GetWindowRect(window, &frame)) return false;
  RECT work{};
  // The work area leaves out the taskbar; if it cannot be read, the whole primary screen is used
  // instead.
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    work = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  POINT origin = centeredOrigin(work, frame.right - frame.left, frame.bottom - frame.top);
  ::SetWindowPos(window, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return true;
}

// Converts in two passes: the first asks for the byte count, the second fills a string of that
// size. The length is passed explicitly, so no terminator is counted or written. An empty name or
// a failed conversion gives an empty string.
std::string nameToUtf8(const wchar_t* name) {
  int length = static_cast<int>(std::wcslen(name));
  if (length == 0) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, name, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name, length, out.data(), size, nullptr, nullptr);
  return out;
}

// Balances the thread's COM initialisation only when this call made it.
class ComApartment {
 public:
  ComApartment() {
    // S_FALSE, for a thread already initialised in this mode, is a success too and needs its own
    // CoUninitialize. RPC_E_CHANGED_MODE means COM already runs here in another mode: usable, but
    // not this object's to balance.
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    initialised_ = SUCCEEDED(hr);
    usable_ = initialised_ || hr == RPC_E_CHANGED_MODE;
  }
  ~ComApartment() {
    if (initialised_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool usable() const { return usable_; }

 private:
  bool initialised_ = false;
  bool usable_ = false;
};

// Owns one COM reference and releases it at the end of the scope, also on an early return. A copy
// would release the same reference again, so it stays a local.
template <class T>
struct ComRelease {
  T* p = nullptr;
  ~ComRelease() {
    if (p) p->Release();
  }
};

}  // namespace

POINT centeredOrigin(const RECT& workArea, int width, int height) {
  // Adding both edges handles a work area that does not start at zero: 100 to 1900 with width 800
  // gives (2000 - 800) / 2 = 600, which leaves 500 on each side.
  return POINT{(workArea.left + workArea.right - width) / 2,
               (workArea.top + workArea.bottom - height) / 2};
}

// Asks the desktop compositor, since a cloaked window still has the visible style. A failed query
// counts as not cloaked.
bool isWindowCloaked(HWND window) {
  DWORD cloaked = 0;
  HRESULT hr = ::DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof(cloaked));
  return SUCCEEDED(hr) && cloaked != 0;
}

// Walks the top-level windows from the front down until it meets this window's root or another
// ordinary window. A dialog of the same process in front still counts as on top; a window of
// another process does not.
bool isWindowOnTop(HWND window) {
  if (!isUsableWindow(window)) return false;
  HWND root = ::GetAncestor(window, GA_ROOT);
  DWORD rootProcess = 0;
  ::GetWindowThreadProcessId(root, &rootProcess);
  for (HWND candidate = ::GetTopWindow(nullptr); candidate != nullptr;
       candidate = ::GetWindow(candidate, GW_HWNDNEXT)) {
    // Tested before the filters, so the root is recognised even if it has the tool window style.
    if (candidate == root) return true;
    if (!isUsableWindow(candidate)) continue;
    if (isShellWindow(candidate)) continue;
    if (::GetAncestor(candidate, GA_ROOT) != candidate) continue;
    if (::GetWindowLongPtrW(candidate, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) continue;
    RECT frame{};
    if (!::GetWindowRect(candidate, &frame) || ::IsRectEmpty(&frame)) continue;
    DWORD process = 0;
    ::GetWindowThreadProcessId(candidate, &process);
    return process == rootProcess;
  }
  return false;
}

std::optional<EncodableList> listIPv4InterfaceAddresses() {
  constexpr ULONG flags = GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_ANYCAST |
                          GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The first call has no buffer and only asks for the size; any answer but an overflow, such as
  // no addresses at all, gives none.
  ULONG size = 0;
  if (::GetAdaptersAddresses(AF_INET, flags, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW) {
    return std::nullopt;
  }
  // Held as 8-byte words so the adapter records are suitably aligned.
  std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  // The records point at each other and at their names inside this buffer, so it has to outlive
  // the loops. Rounding up keeps it large enough: 20 bytes become (20 + 7) / 8 = 3 words.
  auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  if (::GetAdaptersAddresses(AF_INET, flags, nullptr, adapters, &size) != NO_ERROR) {
    return std::nullopt;
  }
  EncodableList records;
  for (auto* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
    std::string name = utf8FromUtf16(adapter->FriendlyName);
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const SOCKADDR* socketAddress = unicast->Address.lpSockaddr;
      if (socketAddress == nullptr || socketAddress->sa_family != AF_INET) continue;
      char text[kAddressBufferLength] = {};
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(socketAddress);
      if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text)) == nullptr) continue;
      records.push_back(EncodableMap{
          {"address", std::string(text)},
          {"interfaceName", name},
          {"interfaceIndex", static_cast<std::int32_t>(adapter->IfIndex)},
          {"prefixLength", static_cast<std::int32_t>(unicast->OnLinkPrefixLength)},
          {"isUp", adapter->OperStatus == IfOperStatusUp},
          {"isPreferred", unicast->DadState == IpDadStatePreferred},
      });
    }
  }
  return records;
}

std::vector<std::string> listHiddenFileNames(const std::string& path) {
  std::wstring folder = utf16FromUtf8(path);
  if (folder.empty()) return {};
  std::wstring pattern = folder;
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::vector<std::string> names;
  do {
    if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) {
      // In a do-while loop this goes on to the condition, so the next entry is still fetched.
      continue;
    }
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
      names.push_back(nameToUtf8(entry.cFileName));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return names;
}

bool isFileHiddenAt(const std::string& path) {
  std::wstring wide = utf16FromUtf8(path);
  if (wide.empty()) return false;
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
  // as hidden.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

bool openWithShell(const std::string& path) {
  std::wstring wide = utf16FromUtf8(path);
  if (wide.empty()) return false;
  HINSTANCE answer =
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(answer) > kShellExecuteSuccessAbove;
}

bool revealInExplorer(const std::string& path) {
  std::wstring wide = utf16FromUtf8(path);
  if (wide.empty()) return false;
  // The quotes keep a path with spaces or commas in one piece. The answer tells that Explorer was
  // started, not that it found the item.
  std::wstring parameters = L"/select,\"" + wide + L"\"";
  HINSTANCE answer = ::ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr,
                                     SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(answer) > kShellExecuteSuccessAbove;
}

bool moveItemToTrash(const std::string& path) {
  std::wstring wide = utf16FromUtf8(path);
  if (wide.empty()) return false;
  // Declared before the COM pointers so that it is destroyed after them: they must be released
  // while COM is still initialised on the thread.
  ComApartment apartment;
  if (!apartment.usable()) return false;
  ComRelease<IFileOperation> operation;
  if (FAILED(::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                reinterpret_cast<void**>(&operation.p)))) {
    return false;
  }
  if (FAILED(operation.p->SetOperationFlags(FOF_NOCONFIRMATION | FOF_NOERRORUI |
                                            FOF_NO_CONNECTED_ELEMENTS | FOFX_RECYCLEONDELETE |
                                            FOFX_EARLYFAILURE))) {
    return false;
  }
  ComRelease<IShellItem> item;
  if (FAILED(::SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItem,
                                           reinterpret_cast<void**>(&item.p)))) {
    return false;
  }
  if (FAILED(operation.p->DeleteItem(item.p, nullptr))) return false;
  if (FAILED(operation.p->PerformOperations())) return false;
  // PerformOperations can succeed although an operation was cancelled, so that is asked
  // separately.
  BOOL aborted = FALSE;
  if (FAILED(operation.p->GetAnyOperationsAborted(&aborted))) return false;
  return !aborted;
}

void handleWindowsChannelCall(HWND mainWindow, const channel::MethodCall& call,
                              std::unique_ptr<channel::MethodResult> result) {
  const std::string& method = call.method;
  if (method == "centerWindow") {
    result->success(centerWindow(mainWindow));
  } else if (method == "isAppWindowOnTop") {
    result->success(isWindowOnTop(mainWindow));
  } else if (method == "getNetworkInterfaceAddresses") {
    auto records = listIPv4InterfaceAddresses();
    // An empty value stands for a failed query; an empty list means that it worked and found no
    // address.
    result->success(records ? EncodableValue(std::move(*records)) : EncodableValue());
  } else if (method == "getHiddenFileNames" || method == "isFileHidden" || method == "openFile" ||
             method == "revealFile") {
    auto path = pathArgument(call.arguments);
    if (!path) {
      result->error("badArguments", method + " requires a non-empty path");
    } else if (method == "getHiddenFileNames") {
      EncodableList names;
      for (auto& name : listHiddenFileNames(*path)) names.push_back(std::move(name));
      result->success(std::move(names));
    } else if (method == "isFileHidden") {
      result->success(isFileHiddenAt(*path));
    } else if (method == "openFile") {
      result->success(openWithShell(*path));
    } else {
      result->success(revealInExplorer(*path));
    }
  } else if (method == "moveToTrash") {
    auto path = pathArgument(call.arguments);
    if (!path) {
      result->error("bad-arguments", "");
    } else if (moveItemToTrash(*path)) {
      result->success(true);
    } else {
      result->error("trash-unavailable", "");
    }
  } else {
    result->notImplemented();
  }
}

}  // namespace qv::runner
