
/*
 * Keeps a desktop entry file in the user's autostart folder in line with the wanted setting. The
 * public call finds the running program's path and passes it on; the worker then builds the full
 * text of the entry, compares it with the file on disk, and deletes, writes or leaves it. The
 * helpers report failure by throwing, and the two public functions turn that into a logged warning
 * and false.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/logger/logger.hpp"
#include "records/autostart.hpp"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLinuxAppName = "Quorvane";

const log::Logger& logger() {
  static const log::Logger instance("AutoStartHelper");
  return instance;
}

fs::path autostartFolder() {
  // A relative XDG_CONFIG_HOME is ignored, as is an unset or empty one, and the folder under HOME
  // is used instead.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return fs::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') throw std::runtime_error("HOME is not set");
  return fs::path(home) / ".config" / "autostart";
}

// One argument of an Exec line: quoted, with the characters that are special inside
// quotes escaped, then the escapes of a desktop-entry string value applied on top.
std::string execArgument(const std::string& argument) {
  // The two passes must run in this order, because the second also doubles the backslashes the
  // first one added. A path a"b becomes "a\"b" after the first pass and "a\\"b" after the second.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\r') {
      value += "\\r";
    } else if (c == '\t') {
      value += "\\t";
    } else if (c == '%') {
      value += "%%";  // field codes
    } else {
      value += c;
    }
  }
  return value;
}

std::string desktopEntry(const std::string& appName, const std::string& programPath) {
  return "[Desktop Entry]\nType=Application\nName=" + appName +
         "\nExec=" + execArgument(programPath) + " " + kStartupSwitch +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

// The temporary file sits next to the target, so the rename stays within one file system and
// replaces the old entry in one step. A reader sees the old text or the new one, not half of
// either.
void writeAtomically(const fs::path& target, const std::string& content) {
  fs::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing before the check brings out write errors that would otherwise surface only in the
    // destructor, which cannot report them.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) {
    fs::remove(temporary);
    throw std::system_error(error, "cannot rename to " + target.string());
  }
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string programPath() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw std::system_error(error, "cannot find the program path");
  return self.string();
}

}  // namespace

bool applyAutostartEntry(bool enabled, const std::string& appName, const std::string& programPath) {
  try {
    // The name becomes a file name, so a slash would lead out of the folder and a leading dot
    // would make the entry hidden.
    if (appName.empty() || appName.find('/') != std::string::npos || appName[0] == '.') {
      throw std::invalid_argument("unusable application name");
    }
    fs::path folder = autostartFolder();
    fs::path entry = folder / (appName + ".desktop");
    const bool present = fs::is_regular_file(entry);
    const std::string wanted = desktopEntry(appName, programPath);
    // Disabling an entry that is absent falls through both branches and counts as success, as does
    // enabling one whose text already matches byte for byte.
    if (present && !enabled) {
      fs::remove(entry);
    } else if (enabled && (!present || readAll(entry) != wanted)) {
      // An entry of a program that has moved would start nothing: it is rewritten.
      fs::create_directories(folder);
      writeAtomically(entry, wanted);
    }
    return true;
  } catch (const std::exception& e) {
    logger().warning("Failed to save auto start in registry", e.what());
    return false;
  }
}

bool applyAutostart(bool enabled) {
  std::string path;
  // The path lookup happens before the worker's own try block, so its exception has to be caught
  // here to keep the promise of returning false.
  try {
    path = programPath();
  } catch (const std::exception& e) {
    logger().warning("Failed to save auto start in registry", e.what());
    return false;
  }
  return applyAutostartEntry(enabled, kLinuxAppName, path);
}

}  // namespace qv
