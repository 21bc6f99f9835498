/*
 * Judges whether a file would be run rather than shown, and strips invisible characters from a
 * peer's text. The name is tried first because that needs no disk access; only when it settles
 * nothing and a path is given are the file's mode and first bytes read.
 */
#include "screens/browser/entry_safety.hpp"

#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

namespace qv::screens {
namespace {

// Lower-case extensions that a desktop runs or installs instead of showing.
constexpr std::array<std::string_view, 21> kProgramExtensions{
    "desktop", "sh",  "bash", "zsh", "csh", "ksh", "fish",     "command", "run", "bin", "exe",
    "msi",     "bat", "cmd",  "com", "scr", "jar", "appimage", "deb",     "rpm", "ps1"};

// Gives the extension without its dot: "Setup.EXE. " becomes "exe", while ".bashrc" and a name
// without a dot give an empty string.
std::string lowerExtension(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // Trailing dots and blanks are dropped by some file systems and by the safe local name.
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool programByContent(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Only regular files go on to be opened, since opening a named pipe could block.
  if (error || !fs::is_regular_file(status)) return false;
  const auto execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if ((status.permissions() & execute) != fs::perms::none) return true;
  std::ifstream in(path, std::ios::binary);
  std::array<char, 32> head{};
  in.read(head.data(), head.size());
  // Only the bytes really read are compared, so a file shorter than the buffer works too.
  const std::string_view start(head.data(), static_cast<std::size_t>(in.gcount()));
  // The ELF mark is split into two literals because the E would otherwise be read as another hex
  // digit of the escape.
  return start.starts_with("#!") ||
         start.starts_with(
             "\x7f"
             "ELF") ||
         start.starts_with("MZ") || start.starts_with("[Desktop Entry]");
}

}  // namespace

bool runsAsProgram(const std::string& path, std::string_view name) {
  const std::string extension = lowerExtension(name.empty() ? std::string_view(path) : name);
  if (std::find(kProgramExtensions.begin(), kProgramExtensions.end(), extension) !=
      kProgramExtensions.end()) {
    return true;
  }
  return !path.empty() && programByContent(path);
}

std::string peerTextForDisplay(std::string_view text) {
  const QString in = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString out;
  out.reserve(in.size());
  // Walking whole code points keeps characters outside the 16-bit range from being seen as two
  // surrogates and dropped. "a", a line feed and "b" come out as "ab".
  for (const char32_t c : in.toUcs4()) {
    const auto category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Other_Format ||
        category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
        category == QChar::Other_Surrogate) {
      continue;
    }
    out += QString::fromUcs4(&c, 1);
  }
  return out.toStdString();
}

}  // namespace qv::screens
