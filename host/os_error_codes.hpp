#pragma once
// Which file API code an operating-system error number stands for. The numbers mean different
// things on each platform (13 is EACCES on Linux, 19 is ENODEV there but ERROR_WRITE_PROTECT on
// Windows), so the table is chosen by platform. Standard C++ only (with file_operation_error):
// the Windows build compiles and tests it too.

#include <string_view>

namespace qv {

enum class OsErrorPlatform { posixLinux, windows };

// The platform this build runs on.
constexpr OsErrorPlatform currentOsErrorPlatform() {
#ifdef _WIN32
  return OsErrorPlatform::windows;
#else
  return OsErrorPlatform::posixLinux;
#endif
}

// `kEntryBusy`, `kReadOnlyVolume`, `kInsufficientSpace` or `kWriteFailed`.
std::string_view fileCodeForOsError(int osErrorCode,
                                    OsErrorPlatform platform = currentOsErrorPlatform());

}  // namespace qv
