#pragma once
// Where the application keeps its per-user files. Tests move everything by setting
// XDG_DATA_HOME (Linux) or APPDATA (Windows) before the first call.

#include <filesystem>
#include <stdexcept>

namespace qv {

inline constexpr const char* kApplicationFolderName = "Quorvane";

class AppFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $XDG_DATA_HOME, else ~/.local/share; %APPDATA% on Windows. AppFolderError when the
// platform gives none.
std::filesystem::path perUserDataFolder();

// perUserDataFolder() / "Quorvane" (not created here).
std::filesystem::path applicationSupportFolder();

}  // namespace qv
