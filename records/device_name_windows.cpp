/*
 * Reads the DNS host name in two calls, one for its size and one for its text, and converts it to
 * UTF-8.
 */
#include <windows.h>

#include <system_error>

#include "records/autostart_windows_text.hpp"
#include "records/device_name.hpp"

namespace qv {

std::string getDeviceName() {
  DWORD length = 0;
  ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &length);
  if (length == 0) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "GetComputerNameExW");
  }
  // This length counts the terminating zero, but the second call sets it without: 3, then 2 for
  // "PC".
  std::wstring name(length, L'\0');
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &length)) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "GetComputerNameExW");
  }
  name.resize(length);
  return deviceNameOrDefault(windows::toUtf8(name));
}

}  // namespace qv
