/*
 * Works out the ports for the firewall rules, builds the netsh commands that replace the rules,
 * and wraps them in a PowerShell line that runs them elevated in cmd. The text passes through two
 * parsers, so paths are checked for cmd's quoting and the joined commands are then escaped for
 * PowerShell's. A separate function quotes a word list for a Windows command line.
 */
#include "records/firewall.hpp"

#include <charconv>

namespace qv {

namespace {

constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;
constexpr const char* kRuleName = "Quorvane";
constexpr const char* kMulticastDnsRuleName = "Quorvane mDNS";
constexpr const char* kCommandSeparator = " & ";

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::optional<int> portOf(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  // The whole text must be a number: "80a" stops before the end, and a value too large for int
  // sets the error.
  if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
  if (value < kMinPort || value > kMaxPort) return std::nullopt;
  return value;
}

// Characters that end a PowerShell single-quoted string: the ASCII apostrophe and the
// four typographic single quotes (U+2018 to U+201B). Doubling any of them escapes it.
std::size_t singleQuoteLength(std::string_view text, std::size_t at) {
  if (text[at] == '\'') return 1;
  // In UTF-8 these four quotes are E2 80 98 to E2 80 9B, so the third byte decides.
  if (at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xE2 &&
      static_cast<unsigned char>(text[at + 1]) == 0x80) {
    unsigned char third = static_cast<unsigned char>(text[at + 2]);
    if (third >= 0x98 && third <= 0x9B) return 3;
  }
  return 0;
}

std::string quotedForPowerShell(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t quote = singleQuoteLength(text, i);
    if (quote > 0) {
      out.append(text.substr(i, quote));
      out.append(text.substr(i, quote));
      i += quote;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// A double quote would end the quoted path, and cmd expands percent signs even inside quotes.
bool safeInsideCmdQuotes(const std::string& text) {
  for (char c : text) {
    if (c == '"' || c == '%' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

}  // namespace

int firewallServerPort(std::string_view portText) {
  return portOf(trimmed(portText)).value_or(kFirewallDefaultPort);
}

int firewallMulticastPort(std::string_view multicastText, int serverPort) {
  std::string_view text = trimmed(multicastText);
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return serverPort;
  std::string_view second = text.substr(colon + 1);
  // Keeps the part between the first and second colon: "group:5000:x" gives 5000. Without a second
  // colon, find returns npos and the rest is kept whole.
  second = second.substr(0, second.find(':'));
  return portOf(second).value_or(serverPort);
}

std::optional<std::vector<std::string>> firewallCommands(const std::string& programPath, int port,
                                                         int multicastPort) {
  if (!safeInsideCmdQuotes(programPath)) return std::nullopt;
  const std::string rule = std::string("netsh advfirewall firewall add rule name=\"") + kRuleName +
                           "\" program=\"" + programPath +
                           "\" dir=IN action=ALLOW enable=YES protocol=";
  // The deletions come first because netsh adds another rule when the name already exists. The TCP
  // and UDP rules share a name, so one deletion covers both.
  return std::vector<std::string>{
      std::string("netsh advfirewall firewall delete rule name=\"") + kRuleName + "\"",
      std::string("netsh advfirewall firewall delete rule name=\"") + kMulticastDnsRuleName + "\"",
      rule + "TCP localport=" + std::to_string(port),
      rule + "UDP localport=" + std::to_string(multicastPort),
      std::string("netsh advfirewall firewall add rule name=\"") + kMulticastDnsRuleName +
          "\" dir=IN action=ALLOW enable=YES protocol=UDP localport=" +
          std::to_string(kMulticastDnsPort),
      "netsh advfirewall set allprofiles firewallpolicy blockinbound,allowoutbound",
  };
}

std::string elevatedCommandScript(const std::vector<std::string>& commands) {
  std::string joined;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // A single ampersand makes cmd continue after a failure, which matters because a deletion
    // fails when no rule has that name.
    if (i > 0) joined += kCommandSeparator;
    joined += commands[i];
  }
  return "Start-Process -Verb RunAs cmd.exe -Args '/c', '" + quotedForPowerShell(joined) +
         " & echo. & pause'";
}

std::string windowsCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    if (w > 0) line += ' ';
    // An empty word needs quotes too, or it would vanish from the line.
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += word;
      continue;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : word) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Backslashes are special only before a double quote: each is doubled and one more escapes
        // the quote, so one backslash and a quote become three backslashes and a quote.
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    // Trailing backslashes are doubled so that the last one does not escape the closing quote.
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace qv
