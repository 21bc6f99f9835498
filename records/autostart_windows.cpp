/*
 * Adds or removes a value under the current user's Run key so that the program starts at sign-in.
 * The value is named after the product name in the program's version block, and its data is the
 * quoted program path followed by the startup switch. Text is UTF-8 outside and UTF-16 at the
 * system calls, with the conversion functions at the end of the file in between. Failures travel
 * as exceptions up to the public functions, which log them and return false.
 */
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/logger/logger.hpp"
#include "records/autostart.hpp"
#include "records/autostart_windows_text.hpp"

namespace qv {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The longest path Windows can give for a module.
constexpr std::size_t kMaxModulePathLength = 32768;
// The lookup is tied to this one string table: a product name stored only under another one is not
// found, and applicationName throws.
constexpr const wchar_t* kProductNameEntry = L"\\StringFileInfo\\040904e4\\ProductName";

const log::Logger& logger() {
  static const log::Logger instance("AutoStartHelper");
  return instance;
}

std::string lastErrorText(const char* what, LONG code) {
  return std::string(what) + " failed with error " + std::to_string(code);
}

// The product name from the program's own version block, read once.
const std::string& applicationName() {
  // If the initializer throws, the static stays uninitialized and the next call tries again; only
  // a successful result is kept.
  static const std::string name = [] {
    std::wstring path = windows::moduleFileName();
    DWORD unused = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &unused);
    if (size == 0)
      throw std::runtime_error(lastErrorText("GetFileVersionInfoSizeW", ::GetLastError()));
    std::vector<unsigned char> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
      throw std::runtime_error(lastErrorText("GetFileVersionInfoW", ::GetLastError()));
    }
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), kProductNameEntry, reinterpret_cast<void**>(&value),
                          &length) ||
        length == 0) {
      throw std::runtime_error("the program has no product name");
    }
    // The length includes the terminating zero, hence the minus one. The value points into block,
    // so it is copied out before block is destroyed.
    return windows::toUtf8(std::wstring(value, length - 1));
  }();
  return name;
}

// Owns an open registry key for the length of a scope. When opening fails the constructor throws
// and the destructor does not run, so only a key that was opened gets closed. Copying is disabled
// because two owners would close the same handle twice.
class RegistryKey {
 public:
  explicit RegistryKey(const wchar_t* path) {
    LONG status = ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key_);
    if (status != ERROR_SUCCESS) throw std::runtime_error(lastErrorText("RegOpenKeyExW", status));
  }
  ~RegistryKey() { ::RegCloseKey(key_); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool applyAutostartEntry(bool enabled, const std::string& appName, const std::string& programPath) {
  try {
    std::wstring name = windows::toUtf16(appName);
    if (name.empty()) throw std::invalid_argument("empty application name");
    RegistryKey run(kRunKey);
    DWORD size = 0;
    // With no data buffer the call only tells whether a string value of this name can be read; the
    // size it returns is not used.
    bool present = ::RegGetValueW(run.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                                  &size) == ERROR_SUCCESS;
    if (present && !enabled) {
      LONG status = ::RegDeleteValueW(run.get(), name.c_str());
      if (status != ERROR_SUCCESS)
        throw std::runtime_error(lastErrorText("RegDeleteValueW", status));
    } else if (!present && enabled) {
      // The quotes keep a path with spaces together as one program name, apart from the switch.
      std::wstring data =
          L"\"" + windows::toUtf16(programPath) + L"\" " + windows::toUtf16(kStartupSwitch);
      LONG status = ::RegSetValueExW(run.get(), name.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(data.c_str()),
                                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
      if (status != ERROR_SUCCESS)
        throw std::runtime_error(lastErrorText("RegSetValueExW", status));
    }
    return true;
  } catch (const std::exception& e) {
    logger().warning("Failed to save auto start in registry", e.what());
    return false;
  }
}

bool applyAutostart(bool enabled) {
  // The arguments are evaluated before the worker's own try block is entered, so failures in
  // finding the name or path are caught here.
  try {
    return applyAutostartEntry(enabled, applicationName(),
                               windows::toUtf8(windows::moduleFileName()));
  } catch (const std::exception& e) {
    logger().warning("Failed to save auto start in registry", e.what());
    return false;
  }
}

namespace windows {

std::wstring toUtf16(const std::string& utf8) {
  // The system call treats a zero length as an error, so empty text is answered first. The first
  // call below measures the result and the second fills it.
  if (utf8.empty()) return {};
  int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                     static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) throw std::invalid_argument("text is not valid UTF-8");
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        out.data(), length);
  return out;
}

std::string toUtf8(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(),
                                     static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) throw std::invalid_argument("text is not valid UTF-16");
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), static_cast<int>(utf16.size()),
                        out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring moduleFileName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      throw std::runtime_error(lastErrorText("GetModuleFileNameW", ::GetLastError()));
    // A result that fills the whole buffer means the path was cut off, since a complete one leaves
    // room for the terminating zero. The buffer then doubles from 260 up to 33280, the first size
    // past the limit, before the function gives up.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= kMaxModulePathLength) throw std::runtime_error("program path too long");
    path.resize(path.size() * 2);
  }
}

}  // namespace windows

}  // namespace qv
