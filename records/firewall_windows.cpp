/*
 * Turns the form's port texts into firewall commands and runs them through PowerShell in an
 * elevated window. configureFirewall works out the ports and the commands, runElevated wraps them
 * in a script, and runPowerShell starts the process, drains its output through a pipe and blocks
 * until it ends. Failing to build the commands or to start PowerShell ends as a warning on one
 * shared logger.
 */
#include <windows.h>

#include <stdexcept>

#include "platform/logger/logger.hpp"
#include "records/autostart_windows_text.hpp"
#include "records/firewall.hpp"

namespace qv {

namespace {

constexpr const char* kPowerShellProgram = "powershell";
constexpr DWORD kReadChunkBytes = 4096;

const log::Logger& logger() {
  static const log::Logger instance("CmdHelper");
  return instance;
}

// Sole owner of one Win32 handle, so every early return of runPowerShell closes what was opened so
// far. Copying is deleted because two owners would close the same handle twice.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // For calls that store a new handle here. Nothing is closed first, so use it only on an empty
  // Handle.
  HANDLE* out() { return &h_; }
  HANDLE get() const { return h_; }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace

bool firewallConfigurationAvailable() {
  return true;
}

std::optional<ProcessResult> runPowerShell(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{kPowerShellProgram};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Has to be a modifiable buffer, because CreateProcessW may write into its command line
  // argument.
  std::wstring commandLine = windows::toUtf16(windowsCommandLine(words));

  // TRUE makes both pipe ends inheritable; the read end loses that right after creation, so the
  // child gets only the write end.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd;
  Handle writeEnd;
  if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) return std::nullopt;
  ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    return std::nullopt;
  }
  Handle processHandle(process.hProcess);
  Handle threadHandle(process.hThread);
  writeEnd.reset();  // so the read below ends when the child does

  ProcessResult result;
  char chunk[kReadChunkBytes];
  DWORD read = 0;
  // Reading comes before waiting: a child blocked on a full pipe would never exit.
  while (::ReadFile(readEnd.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) {
    result.output.append(chunk, read);
  }
  ::WaitForSingleObject(processHandle.get(), INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(processHandle.get(), &code);
  result.exitCode = static_cast<int>(code);
  return result;
}

bool runElevated(const std::vector<std::string>& commands) {
  try {
    // The exit code is not looked at, so true means only that PowerShell ran to its end.
    if (!runPowerShell({"-Command", elevatedCommandScript(commands)})) {
      throw std::runtime_error("powershell could not be started (error " +
                               std::to_string(::GetLastError()) + ")");
    }
    return true;
  } catch (const std::exception& e) {
    logger().warning("Could not run command as admin", e.what());
    return false;
  }
}

void configureFirewall(std::string_view portText, std::string_view multicastText) {
  int port = firewallServerPort(portText);
  // The server port is the fallback: port text "5000" with a multicast text without ":" gives 5000
  // for both.
  int multicastPort = firewallMulticastPort(multicastText, port);
  std::optional<std::vector<std::string>> commands;
  try {
    commands = firewallCommands(windows::toUtf8(windows::moduleFileName()), port, multicastPort);
  } catch (const std::exception& e) {
    logger().warning("Could not run command as admin", e.what());
    return;
  }
  if (!commands) {
    logger().warning("Could not run command as admin",
                     "the program path cannot be passed to the command window safely");
    return;
  }
  runElevated(*commands);
}

}  // namespace qv
