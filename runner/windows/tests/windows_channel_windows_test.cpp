// The native channel served by handleWindowsChannelCall, called through the codec and a
// messenger as the application calls it.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/channel/method_channel.hpp"
#include "runner/windows/utils.hpp"
#include "runner/windows/windows_channel.hpp"

namespace qv::runner {
namespace {

using channel::EncodableList;
using channel::EncodableMap;
using channel::EncodableValue;
using channel::MethodResponse;

constexpr const wchar_t* kTestWindowClass = L"QuorvaneChannelTestWindow";

class WindowsChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { install(nullptr); }

  void install(HWND window) {
    channel_.setMethodCallHandler(
        [window](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> r) {
          handleWindowsChannelCall(window, call, std::move(r));
        });
  }

  MethodResponse call(const std::string& method, const EncodableValue& args = {}) {
    std::vector<MethodResponse> responses;
    channel_.invokeMethod(method, args, [&](const MethodResponse& r) { responses.push_back(r); });
    EXPECT_EQ(responses.size(), 1u) << method;  // answered exactly once, synchronously
    return responses.empty() ? MethodResponse::notImplemented() : responses[0];
  }

  static EncodableValue pathArgs(const std::string& path) { return EncodableMap{{"path", path}}; }

  channel::LocalMessenger messenger_;
  channel::MethodChannel channel_{messenger_, "vantorel/windows"};
};

// A folder with hidden and visible files and folders, removed afterwards.
class HiddenFixture {
 public:
  HiddenFixture() {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"qv-hidden-fixture";
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    make(L".secret", true, false);
    make(L"visible.txt", false, false);
    make(L"Gr\u00fc\u00dfe.txt", true, false);
    make(L"HiddenFolder", true, true);
    make(L"Folder", false, true);
  }
  ~HiddenFixture() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      ::SetFileAttributesW(it->first.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (it->second) {
        ::RemoveDirectoryW(it->first.c_str());
      } else {
        ::DeleteFileW(it->first.c_str());
      }
    }
    ::RemoveDirectoryW(folder_.c_str());
  }
  std::string folder() const { return utf8FromUtf16(folder_.c_str()); }
  std::string path(const wchar_t* name) const {
    return utf8FromUtf16((folder_ + L"\\" + name).c_str());
  }

 private:
  void make(const wchar_t* name, bool hidden, bool isFolder) {
    std::wstring path = folder_ + L"\\" + name;
    if (isFolder) {
      ::CreateDirectoryW(path.c_str(), nullptr);
    } else {
      HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
      ::CloseHandle(h);
    }
    if (hidden) ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    made_.emplace_back(path, isFolder);
  }
  std::wstring folder_;
  std::vector<std::pair<std::wstring, bool>> made_;
};

TEST_F(WindowsChannelTest, PathMethodsRefuseEveryArgumentWithoutAUsablePath) {
  const std::vector<EncodableValue> badArguments = {
      EncodableValue(),
      EncodableMap{},
      EncodableMap{{"path", std::int32_t{5}}},
      EncodableMap{{"path", ""}},
      EncodableMap{{"file", "C:\\x"}},
      EncodableValue("C:\\x"),
      EncodableList{"C:\\x"},
  };
  const std::vector<std::string> methods = {"getHiddenFileNames", "isFileHidden", "openFile",
                                            "revealFile"};
  for (const auto& args : badArguments) {
    SCOPED_TRACE(channel::describe(args));
    for (const auto& method : methods) {
      EXPECT_EQ(call(method, args),
                MethodResponse::error("badArguments", method + " requires a non-empty path"));
    }
    EXPECT_EQ(call("moveToTrash", args), MethodResponse::error("bad-arguments", ""));
  }
}

TEST_F(WindowsChannelTest, UnknownNamesGetTheNotImplementedReply) {
  for (const char* method : {"CenterWindow", "isfilehidden", "", "getHiddenFileNames "}) {
    EXPECT_EQ(call(method, pathArgs("C:\\")), MethodResponse::notImplemented()) << method;
  }
}

TEST_F(WindowsChannelTest, ListsHiddenEntriesWithOrWithoutTrailingSeparator) {
  HiddenFixture fixture;
  std::vector<std::string> expected = {".secret",
                                       "Gr\xc3\xbc\xc3\x9f"
                                       "e.txt",
                                       "HiddenFolder"};
  std::sort(expected.begin(), expected.end());
  for (const std::string& suffix : {std::string(), std::string("\\"), std::string("/")}) {
    MethodResponse r = call("getHiddenFileNames", pathArgs(fixture.folder() + suffix));
    ASSERT_EQ(r.kind, MethodResponse::Kind::success) << suffix;
    std::vector<std::string> names;
    for (const auto& v : *r.value.as<EncodableList>()) names.push_back(*v.as<std::string>());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected) << "suffix '" << suffix << "'";
  }
  EXPECT_EQ(call("getHiddenFileNames", pathArgs(fixture.path(L"missing"))),
            MethodResponse::success(EncodableList{}));
}

TEST_F(WindowsChannelTest, TellsHiddenFilesFromVisibleAndMissingOnes) {
  HiddenFixture fixture;
  struct Case {
    const wchar_t* name;
    bool hidden;
  };
  for (const Case& c :
       {Case{L".secret", true}, Case{L"Gr\u00fc\u00dfe.txt", true}, Case{L"HiddenFolder", true},
        Case{L"visible.txt", false}, Case{L"Folder", false}, Case{L"missing.txt", false}}) {
    EXPECT_EQ(call("isFileHidden", pathArgs(fixture.path(c.name))),
              MethodResponse::success(c.hidden))
        << utf8FromUtf16(c.name);
  }
}

TEST_F(WindowsChannelTest, ShellRequestsAnswerBooleansAndTrashOfAMissingFileFails) {
  HiddenFixture fixture;
  EXPECT_EQ(call("openFile", pathArgs(fixture.path(L"missing.txt"))),
            MethodResponse::success(false));
  MethodResponse reveal = call("revealFile", pathArgs(fixture.path(L"visible.txt")));
  EXPECT_EQ(reveal.kind, MethodResponse::Kind::success);
  EXPECT_TRUE(reveal.value.is<bool>());
  EXPECT_EQ(call("moveToTrash", pathArgs(fixture.path(L"missing.txt"))),
            MethodResponse::error("trash-unavailable", ""));
}

TEST_F(WindowsChannelTest, ListsIPv4AddressRecordsWithAllSixKeys) {
  MethodResponse r = call("getNetworkInterfaceAddresses");
  ASSERT_EQ(r.kind, MethodResponse::Kind::success);
  const auto* records = r.value.as<EncodableList>();
  ASSERT_NE(records, nullptr) << channel::describe(r.value);
  ASSERT_FALSE(records->empty());
  for (const auto& value : *records) {
    const auto* record = value.as<EncodableMap>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->size(), 6u);
    const auto* address = record->find("address");
    ASSERT_TRUE(address && address->is<std::string>());
    in_addr parsed{};
    EXPECT_EQ(::InetPtonA(AF_INET, address->as<std::string>()->c_str(), &parsed), 1);
    ASSERT_TRUE(record->find("interfaceName") && record->find("interfaceName")->is<std::string>());
    ASSERT_TRUE(record->find("interfaceIndex") &&
                record->find("interfaceIndex")->is<std::int32_t>());
    ASSERT_TRUE(record->find("prefixLength") && record->find("prefixLength")->is<std::int32_t>());
    EXPECT_LE(*record->find("prefixLength")->as<std::int32_t>(), 32);
    ASSERT_TRUE(record->find("isUp") && record->find("isUp")->is<bool>());
    ASSERT_TRUE(record->find("isPreferred") && record->find("isPreferred")->is<bool>());
  }
}

LRESULT CALLBACK testWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return ::DefWindowProcW(w, m, wp, lp);
}

HWND makeTestWindow(int width, int height) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = testWindowProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kTestWindowClass;
  ::RegisterClassW(&windowClass);
  return ::CreateWindowExW(0, kTestWindowClass, L"test", WS_OVERLAPPEDWINDOW, 3, 4, width, height,
                           nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

void pumpMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

TEST_F(WindowsChannelTest, CentresTheMainWindowOnThePrimaryWorkArea) {
  EXPECT_EQ(call("centerWindow"), MethodResponse::success(false));  // no window yet

  HWND window = makeTestWindow(625, 750);
  ASSERT_NE(window, nullptr);
  install(window);
  EXPECT_EQ(call("centerWindow", EncodableValue("ignored")), MethodResponse::success(true));
  RECT work{};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  RECT frame{};
  ::GetWindowRect(window, &frame);
  POINT expected = centeredOrigin(work, 625, 750);
  EXPECT_EQ(frame.left, expected.x);
  EXPECT_EQ(frame.top, expected.y);
  EXPECT_EQ(frame.right - frame.left, 625);  // size unchanged
  ::DestroyWindow(window);
}

TEST_F(WindowsChannelTest, WindowIsOnTopOnlyWhileShownAndNotMinimised) {
  HWND window = makeTestWindow(400, 300);
  ASSERT_NE(window, nullptr);
  install(window);
  EXPECT_EQ(call("isAppWindowOnTop"), MethodResponse::success(false));  // hidden

  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetForegroundWindow(window);
  pumpMessages();
  EXPECT_EQ(call("isAppWindowOnTop"), MethodResponse::success(true));

  // A window of the same process above it still counts as on top.
  HWND dialog = makeTestWindow(200, 100);
  ::ShowWindow(dialog, SW_SHOWNORMAL);
  ::SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  pumpMessages();
  EXPECT_EQ(call("isAppWindowOnTop"), MethodResponse::success(true));
  ::DestroyWindow(dialog);

  ::ShowWindow(window, SW_MINIMIZE);
  pumpMessages();
  EXPECT_EQ(call("isAppWindowOnTop"), MethodResponse::success(false));
  ::DestroyWindow(window);
  pumpMessages();
  EXPECT_EQ(call("isAppWindowOnTop"), MethodResponse::success(false));  // gone
}

}  // namespace
}  // namespace qv::runner
