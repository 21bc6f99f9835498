// Built for Linux and, in the Windows build, for Windows.
#include "records/firewall.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/logger/logger.hpp"

namespace qv {
namespace {

// The port read from the first text is the fallback for the second. With abc and an empty
// multicast text, the first gives the default 41288 and the second takes that over.
TEST(FirewallPorts, ReadsTheFormTextsOrFallsBack) {
  struct Case {
    const char* port;
    const char* multicast;
    int serverPort;
    int multicastPort;
  };
  const Case cases[] = {
      {" 8080 ", "224.0.0.192", 8080, 8080},        {"abc", "", 41288, 41288},
      {"0", "224.0.0.192:5000", 41288, 5000},       {"70000", " 224.0.0.192:5000 ", 41288, 5000},
      {"65535", "224.0.0.192:x", 65535, 65535},     {"1", "224.0.0.192:0", 1, 1},
      {"", "224.0.0.192:70000", 41288, 41288},      {"+80", "a:6000:7000", 41288, 6000},
      {"12 34", "224.0.0.192: 5000", 41288, 41288},
  };
  for (const auto& c : cases) {
    int port = firewallServerPort(c.port);
    EXPECT_EQ(port, c.serverPort) << "'" << c.port << "'";
    EXPECT_EQ(firewallMulticastPort(c.multicast, port), c.multicastPort)
        << "'" << c.multicast << "'";
  }
}

TEST(FirewallCommands, BuildsTheSixNetshCommandsInOrder) {
  // The two ports differ so that a swap would show: TCP must get 8080 and UDP 5000. The deletes
  // come first because netsh allows several rules with one name, and adding alone would pile up
  // duplicates on repeated runs.
  auto commands = firewallCommands("C:\\Program Files\\Quorvane\\zentrove.exe", 8080, 5000);
  ASSERT_TRUE(commands);
  EXPECT_EQ(*commands,
            (std::vector<std::string>{
                "netsh advfirewall firewall delete rule name=\"Quorvane\"",
                "netsh advfirewall firewall delete rule name=\"Quorvane mDNS\"",
                "netsh advfirewall firewall add rule name=\"Quorvane\" program=\"C:\\Program "
                "Files\\Quorvane\\zentrove.exe\" dir=IN action=ALLOW enable=YES protocol=TCP "
                "localport=8080",
                "netsh advfirewall firewall add rule name=\"Quorvane\" program=\"C:\\Program "
                "Files\\Quorvane\\zentrove.exe\" dir=IN action=ALLOW enable=YES protocol=UDP "
                "localport=5000",
                "netsh advfirewall firewall add rule name=\"Quorvane mDNS\" dir=IN action=ALLOW "
                "enable=YES protocol=UDP localport=5353",
                "netsh advfirewall set allprofiles firewallpolicy blockinbound,allowoutbound",
            }));
}

TEST(FirewallCommands, RefusesPathsThatCmdWouldReinterpret) {
  // A double quote would end the quoted program path, cmd expands %PATH% even inside quotes, and a
  // line break ends the command.
  for (const char* path : {"C:\\a\"&calc&\"b.exe", "C:\\%PATH%\\z.exe", "C:\\a\nb.exe"}) {
    EXPECT_FALSE(firewallCommands(path, 1, 1)) << path;
  }
  // Characters that are literal inside cmd's double quotes pass unchanged.
  EXPECT_TRUE(firewallCommands("C:\\R&D (x86)\\a^b|c<d>.exe", 1, 1));
}

TEST(FirewallCommands, ScriptQuotesEveryCommandForPowerShell) {
  auto commands = firewallCommands("C:\\Users\\O'Brien\\My Apps\\zentrove.exe", 41288, 41288);
  ASSERT_TRUE(commands);
  // Index 0 is a delete and index 2 the TCP rule, which carries the path with the apostrophe.
  std::string script = elevatedCommandScript({(*commands)[0], (*commands)[2]});
  // The commands are joined by & into a single cmd /c argument inside a single-quoted PowerShell
  // string, where O'Brien has to become O''Brien. The final pause keeps the elevated window open
  // until a key is pressed.
  EXPECT_EQ(script,
            "Start-Process -Verb RunAs cmd.exe -Args '/c', 'netsh advfirewall firewall delete "
            "rule name=\"Quorvane\" & netsh advfirewall firewall add rule name=\"Quorvane\" "
            "program=\"C:\\Users\\O''Brien\\My Apps\\zentrove.exe\" dir=IN action=ALLOW "
            "enable=YES protocol=TCP localport=41288 & echo. & pause'");
  // A typographic quote also ends a single-quoted PowerShell string: it is doubled too.
  EXPECT_EQ(elevatedCommandScript({"a\xe2\x80\x99"
                                   "b"}),
            "Start-Process -Verb RunAs cmd.exe -Args '/c', 'a\xe2\x80\x99\xe2\x80\x99"
            "b & echo. & pause'");
  // Without commands the script still has its closing echo and pause.
  EXPECT_EQ(elevatedCommandScript({}),
            "Start-Process -Verb RunAs cmd.exe -Args '/c', ' & echo. & pause'");
}

// The Windows splitter takes backslashes literally unless they stand before a double quote, so
// only those are doubled.
TEST(FirewallCommands, CommandLineQuotingSurvivesTheWindowsArgumentSplitter) {
  EXPECT_EQ(windowsCommandLine({"powershell", "-Command", "Start-Process x"}),
            "powershell -Command \"Start-Process x\"");
  EXPECT_EQ(windowsCommandLine({"p", "name=\"Quorvane\" & x"}), "p \"name=\\\"Quorvane\\\" & x\"");
  // The folder has no space and stays unquoted with its single trailing backslash. The empty
  // argument needs its pair of quotes, or it would vanish from the line.
  EXPECT_EQ(windowsCommandLine({"p", "C:\\dir\\", ""}), "p C:\\dir\\ \"\"");
  // A single trailing backslash would escape the closing quote, so it is doubled.
  EXPECT_EQ(windowsCommandLine({"p", "a b\\"}), "p \"a b\\\\\"");
  // The one backslash before the quote becomes three: two stand for itself and the third escapes
  // the quote.
  EXPECT_EQ(windowsCommandLine({"p", "a\\\"b c"}), "p \"a\\\\\\\"b c\"");
}

#ifndef _WIN32
TEST(FirewallOnLinux, ReportsThatItIsNotAvailable) {
  std::vector<log::Record> records;
  int sink = log::addSink([&](const log::Record& r) { records.push_back(r); });
  EXPECT_FALSE(firewallConfigurationAvailable());
  EXPECT_FALSE(runElevated({"netsh advfirewall show allprofiles"}));
  configureFirewall("8080", "");
  EXPECT_FALSE(runPowerShell({"-Command", "exit"}));
  // The sink refers to the local vector, so it is removed before the assertion below can leave the
  // test early.
  log::removeSink(sink);
  // The calls above leave two records in all, so at least two of the four stay silent.
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    EXPECT_EQ(r.loggerName, "CmdHelper");
    EXPECT_EQ(r.message, "Could not run command as admin");
    EXPECT_EQ(r.error, "firewall rules are not available on this system");
  }
}
#endif

}  // namespace
}  // namespace qv
