// The runner's pure helpers, and the program itself started through the engine stand-in.

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runner/windows/utils.hpp"
#include "runner/windows/win32_window.hpp"
#include "runner/windows/windows_channel.hpp"

namespace qv::runner {
namespace {

constexpr DWORD kProgramTimeoutMs = 30000;

TEST(RunnerText, ConvertsBetweenUtf16AndUtf8) {
  EXPECT_EQ(utf8FromUtf16(nullptr), "");
  EXPECT_EQ(utf8FromUtf16(L""), "");
  std::string grusse = utf8FromUtf16(L"Gr\u00fc\u00dfe");
  EXPECT_EQ(grusse,
            "Gr\xc3\xbc\xc3\x9f"
            "e");
  EXPECT_EQ(grusse.size(), 7u);  // no terminator inside the text
  const wchar_t unpaired[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  EXPECT_EQ(utf8FromUtf16(unpaired), "");

  EXPECT_EQ(utf16FromUtf8(""), L"");
  EXPECT_EQ(utf16FromUtf8(grusse), L"Gr\u00fc\u00dfe");
  EXPECT_FALSE(utf16FromUtf8("a\xff"
                             "b")
                   .empty());  // invalid bytes do not fail the conversion
}

TEST(RunnerGeometry, CentresOnTheWorkAreaTruncatingHalves) {
  struct Case {
    RECT work;
    int width;
    int height;
    POINT expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 625, 750, {647, 145}},
      {{0, 0, 1920, 1040}, 500, 601, {710, 219}},
      {{0, 40, 1920, 1080}, 500, 600, {710, 260}},  // taskbar at the top
      {{0, 0, 800, 600}, 1001, 701, {-100, -50}},   // larger than the work area
  };
  for (const auto& c : cases) {
    POINT p = centeredOrigin(c.work, c.width, c.height);
    EXPECT_EQ(p.x, c.expected.x) << c.width << "x" << c.height;
    EXPECT_EQ(p.y, c.expected.y) << c.width << "x" << c.height;
  }
}

TEST(RunnerGeometry, ScalesLogicalPixelsByDpi) {
  EXPECT_EQ(scaleToDpi(10, 96), 10);
  EXPECT_EQ(scaleToDpi(500, 120), 625);
  EXPECT_EQ(scaleToDpi(10, 120), 12);  // 12.5 truncates
  EXPECT_EQ(scaleToDpi(600, 144), 900);
  EXPECT_EQ(scaleToDpi(10, 144), 15);
}

// A plain window of the runner's class, hosting a child of its own as content.
class PlainWindow : public Win32Window {
 public:
  int creates = 0;
  int destroys = 0;

 protected:
  bool onCreate() override {
    ++creates;
    return true;
  }
  void onDestroy() override { ++destroys; }
};

bool classRegistered() {
  WNDCLASSW info{};
  return ::GetClassInfoW(::GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

TEST(RunnerWindow, RecreatesKeepsContentFittedAndUnregistersTheClassWithTheLastWindow) {
  {
    PlainWindow window;
    EXPECT_EQ(Win32Window::activeWindowCount(), 1);
    ASSERT_TRUE(window.create(L"first", {10, 10}, {300, 200}));
    HWND first = window.nativeHandle();
    EXPECT_TRUE(classRegistered());
    ASSERT_TRUE(window.create(L"second", {20, 20}, {400, 300}));
    EXPECT_FALSE(::IsWindow(first));  // the first native window went before the second came
    EXPECT_NE(window.nativeHandle(), nullptr);
    EXPECT_EQ(window.creates, 2);

    HWND content = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                     window.nativeHandle(), nullptr, nullptr, nullptr);
    window.attachContent(content);
    ::SetWindowPos(window.nativeHandle(), nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    RECT client = window.clientArea();
    RECT child{};
    ::GetClientRect(content, &child);
    EXPECT_EQ(child.right, client.right);
    EXPECT_EQ(child.bottom, client.bottom);

    // Messages other than the close message leave the window alone.
    EXPECT_EQ(::SendMessageW(window.nativeHandle(), 0x8582, 0x800, 0), 0);
    EXPECT_TRUE(::IsWindow(window.nativeHandle()));
  }
  EXPECT_EQ(Win32Window::activeWindowCount(), 0);
  EXPECT_FALSE(classRegistered());
}

std::wstring windowsPath(const std::string& unixPath) {
  std::wstring path = L"Z:" + utf16FromUtf8(unixPath);
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

struct ProgramRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::vector<std::string> lines;
  std::map<std::string, std::string> last;  // key=value lines, the last of each key

  bool has(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
};

// Starts zentrove with `arguments` (already quoted) and the stand-in settings `env`.
ProgramRun runZentrove(const std::wstring& arguments,
                       const std::map<std::wstring, std::wstring>& env) {
  wchar_t folder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, folder);
  std::wstring report = std::wstring(folder) + L"zentrove-report.txt";
  ::DeleteFileW(report.c_str());

  std::map<std::wstring, std::wstring> settings = env;
  settings[L"QV_STANDIN_REPORT"] = report;
  for (const auto& [k, v] : settings) ::SetEnvironmentVariableW(k.c_str(), v.c_str());

  std::wstring commandLine = L"\"" + windowsPath(QV_ZENTROVE_EXE) + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ProgramRun run;
  BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process);
  for (const auto& [k, v] : settings) ::SetEnvironmentVariableW(k.c_str(), nullptr);
  if (!started) {
    ADD_FAILURE() << "zentrove did not start: " << ::GetLastError();
    return run;
  }
  if (::WaitForSingleObject(process.hProcess, kProgramTimeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 99);
    ADD_FAILURE() << "zentrove did not end";
  }
  ::GetExitCodeProcess(process.hProcess, &run.exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  std::ifstream in(report.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    run.lines.push_back(line);
    auto eq = line.find('=');
    if (eq != std::string::npos) run.last[line.substr(0, eq)] = line.substr(eq + 1);
  }
  in.close();
  ::DeleteFileW(report.c_str());
  return run;
}

TEST(RunnerProgram, HandsUtf8ArgumentsToTheAppAndRegistersPluginsBeforeTheChannel) {
  ProgramRun run =
      runZentrove(L"/startup Gr\u00fc\u00dfe",
                  {{L"QV_STANDIN_ACTIONS", L"report,call:isFileHidden,fontchange,close"}});
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_TRUE(run.has("started"));
  // Hex of each argument: "/startup" and "Grüße" as UTF-8, nothing more.
  EXPECT_EQ(run.last["arguments"], "2:2f73746172747570 4772c3bcc39f65");
  EXPECT_EQ(run.last["registrars"],
            "MulticastDnsPlugin;ConnectivityPlugin;AccentColorPlugin;FileDialogPlugin;"
            "SleepWakePlugin;EngineContextPlugin;DisplayInfoPlugin;ShareSheetPlugin;"
            "FileDragDropPlugin;TrayIconPlugin;UrlLauncherPlugin;WindowManagerPlugin;");
  EXPECT_EQ(run.last["handlers"],
            "plugins/MulticastDnsPlugin;plugins/ConnectivityPlugin;plugins/AccentColorPlugin;"
            "plugins/FileDialogPlugin;plugins/SleepWakePlugin;plugins/EngineContextPlugin;"
            "plugins/DisplayInfoPlugin;plugins/ShareSheetPlugin;plugins/FileDragDropPlugin;"
            "plugins/TrayIconPlugin;plugins/UrlLauncherPlugin;plugins/WindowManagerPlugin;"
            "vantorel/windows;");
  EXPECT_EQ(run.last["classMatches"], "1");
  EXPECT_EQ(run.last["visible"], "0");  // the application, not the runner, shows it
  EXPECT_EQ(run.last["viewFillsClient"], "1");
  // The channel answers through the engine's messenger.
  EXPECT_EQ(run.last["reply isFileHidden"], "error badArguments");
  EXPECT_TRUE(run.has("engine shut down, font reloads 1"));
}

TEST(RunnerProgram, StartsWithAnEmptyArgumentListWhenGivenNone) {
  ProgramRun run = runZentrove(L"", {{L"QV_STANDIN_ACTIONS", L"report,close"}});
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.last["arguments"], "0:");
}

TEST(RunnerProgram, CreatesTheWindowScaledToTheMonitorDpi) {
  struct Case {
    const wchar_t* dpi;
    const char* window;
  };
  const Case cases[] = {
      {L"96", "10,10,500,600"},
      {L"120", "12,12,625,750"},
      {L"144", "15,15,750,900"},
  };
  for (const auto& c : cases) {
    ProgramRun run =
        runZentrove(L"", {{L"QV_STANDIN_DPI", c.dpi}, {L"QV_STANDIN_ACTIONS", L"report,close"}});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.last["window"], c.window) << "at DPI " << utf8FromUtf16(c.dpi);
  }
}

TEST(RunnerProgram, OnlyTheCloseMessageWithItsWparamEndsTheProgram) {
  // "nudge" posts 0x8582 with wParam 0x801 first: the window must survive it and report
  // again; "close" (wParam 0x800) then ends the program with 0.
  ProgramRun run = runZentrove(L"", {{L"QV_STANDIN_ACTIONS", L"nudge,report,close"}});
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.last["window"], "10,10,500,600");
}

TEST(RunnerProgram, EndsWithOneAndNeverStartsWhenTheViewCannotBeCreated) {
  // The embedding may give a controller without a view, or no controller at all.
  for (const wchar_t* failing : {L"QV_STANDIN_NO_VIEW", L"QV_STANDIN_NO_CONTROLLER"}) {
    SCOPED_TRACE(utf8FromUtf16(failing));
    ProgramRun run =
        runZentrove(L"/startup", {{failing, L"1"}, {L"QV_STANDIN_ACTIONS", L"report,close"}});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_FALSE(run.has("started"));
    ASSERT_EQ(run.lines.size(), 1u);  // the controller was asked for, nothing ran after it
    EXPECT_EQ(run.lines[0].rfind("controller=", 0), 0u);
  }
}

}  // namespace
}  // namespace qv::runner
