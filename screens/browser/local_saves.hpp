#pragma once
// Copies of downloaded files saved where the user chose. Blocking; failures are
// std::filesystem::filesystem_error, and a failed copy leaves nothing behind.

#include <filesystem>
#include <string>

namespace qv::screens {

// Writes `from` to `target`, replacing a file there only once the copy is complete.
void saveReplacing(const std::filesystem::path& from, const std::filesystem::path& target);

// Writes `from` into `folder` under the first free name for `name` (see findUniqueLocalPath),
// created exclusively: a name that appears meanwhile moves on to the next. Answers the path.
std::filesystem::path saveUnique(const std::filesystem::path& from,
                                 const std::filesystem::path& folder, const std::string& name);

}  // namespace qv::screens
