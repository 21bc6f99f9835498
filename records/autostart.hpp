#pragma once
// Starting the application hidden when the user signs in. Windows: a value under the
// current user's Run key; Linux: a freedesktop autostart entry. The entry runs the program
// with "/startup". Calls block on the registry or the file system: run them on the pool.

#include <string>

namespace qv {

inline constexpr const char* kStartupSwitch = "/startup";

// Brings the entry of this program in line with `enabled`: true when that succeeded or
// nothing had to change; false on failure, logged as a warning on "AutoStartHelper". An
// existing entry that differs (another program path, say) is rewritten.
bool applyAutostart(bool enabled);

// The same for an entry called `appName` that starts `programPath` (UTF-8).
bool applyAutostartEntry(bool enabled, const std::string& appName, const std::string& programPath);

}  // namespace qv
