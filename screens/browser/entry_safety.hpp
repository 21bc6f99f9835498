#pragma once
// Safety checks before the browser hands a file to the desktop or shows a peer's text.

#include <string>
#include <string_view>

namespace qv::screens {

// Whether the desktop would run the file as a program rather than show it: by its name
// (launchers, scripts, installers, executables, packages) and, when `path` is given, by its
// execute bit or its first bytes (a "#!" line, an ELF or PE header, a launcher entry).
// Blocking when `path` is given.
bool runsAsProgram(const std::string& path, std::string_view name);

// A name that came from a peer, as shown in a question or a snack bar: control, format and
// direction-changing characters and line breaks are left out, so it reads as plain text.
std::string peerTextForDisplay(std::string_view text);

}  // namespace qv::screens
