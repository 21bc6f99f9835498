#pragma once
// The check before the browser hands a file to the desktop to open.

#include <string>
#include <string_view>

namespace qv::screens {

// Whether the desktop would run the file as a program rather than show it: by its name
// (launchers, scripts, installers, executables, packages) and, when `path` is given, by its
// execute bit or its first bytes (a "#!" line, an ELF or PE header, a launcher entry).
// Blocking when `path` is given.
bool runsAsProgram(const std::string& path, std::string_view name);

}  // namespace qv::screens
