/*
 * Checks the Windows autostart value against the real registry of the current user. The tests
 * write through the code under test, read back with runValue and plant older data with
 * setRunValue. The fixture deletes the test's value before and after each case.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "records/autostart.hpp"

namespace qv {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// A name used only by this test, so the Run value of an installed program is left alone. The
// narrow and wide spellings must stay equal, or the helpers would look at a different value from
// the one written.
constexpr const char* kTestName = "QuorvaneAutostartTest";
constexpr const wchar_t* kTestNameWide = L"QuorvaneAutostartTest";

// Every failure reads as no value: a missing one, one that is not REG_SZ, or one too long for the
// buffer.
std::optional<std::wstring> runValue() {
  wchar_t data[1024] = {};
  DWORD size = sizeof(data);
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kTestNameWide, RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

// The registry wants the size in bytes with the terminator included: two characters take (2 + 1) *
// 2 = 6 bytes.
void setRunValue(const std::wstring& data) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kTestNameWide, REG_SZ, data.c_str(),
                    static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

class AutostartWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creating a key that already exists just opens it, so this also works on an account without a
    // Run key.
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr);
    ::RegCloseKey(key);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kTestNameWide);
  }
  void TearDown() override { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kTestNameWide); }
};

TEST_F(AutostartWindowsTest, CreatesKeepsAndDeletesTheRunValue) {
  const std::string program = "C:\\Program Files\\Quorvane\\zentrove.exe";
  ASSERT_TRUE(applyAutostartEntry(true, kTestName, program));
  EXPECT_EQ(runValue(), L"\"C:\\Program Files\\Quorvane\\zentrove.exe\" /startup");

  // A value naming an older program path stays as it is.
  setRunValue(L"\"C:\\Old\\zentrove.exe\" /startup");
  EXPECT_TRUE(applyAutostartEntry(true, kTestName, program));
  EXPECT_EQ(runValue(), L"\"C:\\Old\\zentrove.exe\" /startup");

  EXPECT_TRUE(applyAutostartEntry(false, kTestName, program));
  EXPECT_EQ(runValue(), std::nullopt);
  EXPECT_TRUE(applyAutostartEntry(false, kTestName, program));  // nothing to delete
  EXPECT_EQ(runValue(), std::nullopt);
}

TEST_F(AutostartWindowsTest, KeepsNonAsciiPathsIntact) {
  // The two bytes c3 b6 are the UTF-8 form of U+00F6, so the match fails if the path is converted
  // with the ANSI code page.
  ASSERT_TRUE(applyAutostartEntry(true, kTestName, "C:\\Users\\J\xc3\xb6rg\\zentrove.exe"));
  EXPECT_EQ(runValue(), L"\"C:\\Users\\J\u00f6rg\\zentrove.exe\" /startup");
}

TEST_F(AutostartWindowsTest, ProgramWithoutProductNameFailsWithFalse) {
  // This test program carries no version block, so it has no application name.
  EXPECT_FALSE(applyAutostart(true));
}

}  // namespace
}  // namespace qv
