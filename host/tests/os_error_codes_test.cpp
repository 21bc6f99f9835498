// Built twice: natively, and by the Windows build, where it runs under Wine.
#include "host/os_error_codes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "host/file_operation_error.hpp"

namespace qv {
namespace {

struct Case {
  int number;
  std::string_view code;
};

// Linux errno values: 13 EACCES, 1 EPERM, 16 EBUSY, 26 ETXTBSY, 30 EROFS, 28 ENOSPC,
// 122 EDQUOT, and numbers that only the Windows table knows: 5 EIO, 32 EPIPE, 19 ENODEV,
// 112 EHOSTDOWN.
TEST(OsErrorCodes, LinuxNumbersMapByTheirMeaning) {
  const Case cases[] = {
      {13, "entry-busy"},          {1, "entry-busy"},        {16, "entry-busy"},
      {26, "entry-busy"},          {30, "read-only-volume"}, {28, "insufficient-space"},
      {122, "insufficient-space"}, {5, "write-failed"},      {32, "write-failed"},
      {19, "write-failed"},        {112, "write-failed"},    {0, "write-failed"},
      {2, "write-failed"},         {-1, "write-failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileCodeForOsError(c.number, OsErrorPlatform::posixLinux), c.code) << c.number;
  }
}

TEST(OsErrorCodes, WindowsNumbersFollowTheWindowsTable) {
  const Case cases[] = {
      {5, "entry-busy"},           {13, "entry-busy"},       {32, "entry-busy"},
      {19, "read-only-volume"},    {30, "read-only-volume"}, {28, "insufficient-space"},
      {112, "insufficient-space"}, {1, "write-failed"},      {16, "write-failed"},
      {122, "write-failed"},       {0, "write-failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileCodeForOsError(c.number, OsErrorPlatform::windows), c.code) << c.number;
  }
}

// The file operations map the numbers of the platform they run on.
TEST(OsErrorCodes, MapFileSystemErrorUsesThisPlatformsTable) {
#ifdef _WIN32
  EXPECT_EQ(currentOsErrorPlatform(), OsErrorPlatform::windows);
  EXPECT_EQ(mapFileSystemError(32).code(), "entry-busy");
  EXPECT_EQ(mapFileSystemError(112).code(), "insufficient-space");
#else
  EXPECT_EQ(currentOsErrorPlatform(), OsErrorPlatform::posixLinux);
  EXPECT_EQ(mapFileSystemError(122).code(), "insufficient-space");
  EXPECT_EQ(mapFileSystemError(5).code(), "write-failed");
  const std::system_error denied(13, std::generic_category(), "open");
  EXPECT_EQ(mapFileSystemError(denied).code(), "entry-busy");
#endif
}

}  // namespace
}  // namespace qv
