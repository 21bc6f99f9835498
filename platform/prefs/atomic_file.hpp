#pragma once
// Crash-safe replacement of a small file: a crash at any moment leaves the old or the new
// content, never a torn one. Blocking; run on the pool.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace qv {

// Writes a temporary file in the same folder (created when missing), flushes it to disk,
// renames it over `file` and flushes the folder. PreferenceError on failure; `file` is
// then unchanged.
void writeFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode);

// The prefix of the temporary files writeFileAtomically leaves behind after a crash.
std::string temporaryFilePrefix(const std::filesystem::path& file);

}  // namespace qv
