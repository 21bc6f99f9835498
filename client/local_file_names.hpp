#pragma once
// Names for local copies of remote files: safe on every desktop file system, and unique in
// the folder they go to.

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The last component of `name` (after its last "/"), without characters that file systems
// refuse, without trailing blanks and dots, never a reserved device name, never empty.
std::string safeLocalFileName(std::string_view name);

// The first of name, stem-2.ext ... stem-10000.ext for which neither the path nor the path
// with ".part" exists in `folder`. Blocking; throws std::filesystem::filesystem_error when
// every candidate is taken.
std::filesystem::path findUniqueLocalPath(const std::filesystem::path& folder,
                                          std::string_view name);

// The same, run on the blocking pool; resumes on the caller's executor.
boost::asio::awaitable<std::string> uniqueLocalPath(std::filesystem::path folder, std::string name);

}  // namespace qv
