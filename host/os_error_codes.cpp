#include "host/os_error_codes.hpp"

#include <array>

#include "host/file_operation_error.hpp"

#ifdef __linux__
#include <cerrno>
#endif

namespace qv {

namespace {

constexpr std::string_view kBusy = filecode::kEntryBusy;
constexpr std::string_view kReadOnly = filecode::kReadOnlyVolume;
constexpr std::string_view kNoSpace = filecode::kInsufficientSpace;
constexpr std::string_view kFailed = filecode::kWriteFailed;

struct OsErrorRow {
  int number;
  std::string_view code;
};

// Linux errno values by number, so that the Windows build (whose errno.h differs) sees the
// same table.
constexpr int kLinuxEperm = 1;
constexpr int kLinuxEacces = 13;
constexpr int kLinuxEbusy = 16;
constexpr int kLinuxEtxtbsy = 26;
constexpr int kLinuxEnospc = 28;
constexpr int kLinuxErofs = 30;
constexpr int kLinuxEdquot = 122;
#ifdef __linux__
static_assert(kLinuxEperm == EPERM && kLinuxEacces == EACCES && kLinuxEbusy == EBUSY &&
              kLinuxEtxtbsy == ETXTBSY && kLinuxEnospc == ENOSPC && kLinuxErofs == EROFS &&
              kLinuxEdquot == EDQUOT);
#endif

// Denied or in use, a read-only file system, no space or quota left.
constexpr std::array kLinuxTable{
    OsErrorRow{kLinuxEacces, kBusy},    OsErrorRow{kLinuxEperm, kBusy},
    OsErrorRow{kLinuxEbusy, kBusy},     OsErrorRow{kLinuxEtxtbsy, kBusy},
    OsErrorRow{kLinuxErofs, kReadOnly}, OsErrorRow{kLinuxEnospc, kNoSpace},
    OsErrorRow{kLinuxEdquot, kNoSpace},
};

// The Windows error codes (5 access denied, 32 sharing violation, 19 write protected, 112 disk
// full) together with the C runtime's numbers for the same cases (13, 30, 28).
constexpr std::array kWindowsTable{
    OsErrorRow{5, kBusy},      OsErrorRow{13, kBusy},     OsErrorRow{32, kBusy},
    OsErrorRow{19, kReadOnly}, OsErrorRow{30, kReadOnly}, OsErrorRow{28, kNoSpace},
    OsErrorRow{112, kNoSpace},
};

template <std::size_t N>
std::string_view lookUp(const std::array<OsErrorRow, N>& table, int number) {
  for (const auto& row : table) {
    if (row.number == number) return row.code;
  }
  return kFailed;
}

}  // namespace

std::string_view fileCodeForOsError(int osErrorCode, OsErrorPlatform platform) {
  return platform == OsErrorPlatform::windows ? lookUp(kWindowsTable, osErrorCode)
                                              : lookUp(kLinuxTable, osErrorCode);
}

}  // namespace qv
