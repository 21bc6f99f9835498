#pragma once
// Inbound firewall rules for the application's ports, created by netsh commands that run
// in one elevated command window after the user confirms the elevation prompt. Only
// Windows has them; elsewhere the calls report that they are not available. Calls block
// until PowerShell has ended: run them on the pool.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr int kFirewallDefaultPort = 41288;
inline constexpr int kMulticastDnsPort = 5353;

// The server port from the form's text; 41288 when it is not a port.
int firewallServerPort(std::string_view portText);
// The port after the first ":" of "group[:port]"; the server port when there is none or it
// is not a port.
int firewallMulticastPort(std::string_view multicastText, int serverPort);

// The six netsh commands, in order. None when the program path cannot be carried inside
// the double quotes of a cmd.exe command line without changing its meaning (it holds a
// double quote, a percent sign or a control character).
std::optional<std::vector<std::string>> firewallCommands(const std::string& programPath, int port,
                                                         int multicastPort);

// The PowerShell script that starts cmd.exe elevated with the commands joined by " & ",
// then an empty line and a pause; the commands are quoted for PowerShell's single quotes.
std::string elevatedCommandScript(const std::vector<std::string>& commands);

// A command line whose words the C runtime and CommandLineToArgvW split back into exactly
// `words`.
std::string windowsCommandLine(const std::vector<std::string>& words);

struct ProcessResult {
  int exitCode = 0;
  std::string output;
};

// Whether this system can configure the firewall at all.
bool firewallConfigurationAvailable();

// Builds the commands for the form's texts and runs them with `runElevated`. Reports
// nothing; failures are logged.
void configureFirewall(std::string_view portText, std::string_view multicastText);

// Runs `commands` one after another in one elevated command window. False, with the
// warning "Could not run command as admin" on "CmdHelper", when PowerShell could not be
// started (or the system has none).
bool runElevated(const std::vector<std::string>& commands);

// Starts "powershell" from the search path with `arguments`, waits until it ends and
// collects its exit code and output; none when it cannot be started.
std::optional<ProcessResult> runPowerShell(const std::vector<std::string>& arguments);

}  // namespace qv
