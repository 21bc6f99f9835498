/*
 * Works out the per-user data folder from the environment, falling back outside Windows to the
 * password database for the home folder, and builds the application's own folder from it. Nothing
 * is kept between calls, so a changed variable takes effect on the next one.
 */
#include "platform/prefs/app_folders.hpp"

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace qv {
namespace {

// Unset and empty come out alike, so callers test only for empty.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::filesystem::path perUserDataFolder() {
#ifdef _WIN32
  const std::string appData = environment("APPDATA");
  if (appData.empty()) throw AppFolderError("APPDATA is not set");
  return std::filesystem::path(appData);
#else
  // Relative values are invalid by the XDG rules and are ignored.
  const std::string xdg = environment("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return std::filesystem::path(xdg);
  std::string home = environment("HOME");
  if (home.empty()) {
    // getpwuid returns storage that a later call may overwrite, so the name is copied at once.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir) home = entry->pw_dir;
  }
  if (home.empty()) throw AppFolderError("no home folder for the per-user data folder");
  return std::filesystem::path(home) / ".local" / "share";
#endif
}

std::filesystem::path applicationSupportFolder() {
  return perUserDataFolder() / kApplicationFolderName;
}

}  // namespace qv
