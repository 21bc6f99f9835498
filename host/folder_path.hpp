#pragma once
// Folder paths of shared roots: normalised and compared by the rules of the platform that
// hosts them. The Windows rules are the product's; the Linux host keeps POSIX paths
// (a "\" is an ordinary character there and letter case matters).

#include <string>
#include <string_view>

namespace qv {

enum class PathStyle { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle kHostPathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kHostPathStyle = PathStyle::posix;
#endif

// Separators unified ("\" on Windows), repeated ones collapsed, "." removed, ".." resolved
// against the piece before it, trailing separators dropped except the one of a root (D:\,
// /). Case stays; nothing on disk is touched. The caller trims first.
std::string normalizeFolderPath(std::string_view path, PathStyle style = kHostPathStyle);

// Whether both name the same place by those rules (on Windows "/" equals "\" and ASCII
// letters compare without regard to case).
bool isSameFolderPath(std::string_view a, std::string_view b, PathStyle style = kHostPathStyle);

// The last piece after trailing separators are removed; a root gives itself (D:\, /).
std::string folderDisplayName(std::string_view path, PathStyle style = kHostPathStyle);

}  // namespace qv
