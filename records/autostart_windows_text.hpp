#pragma once
// UTF-8/UTF-16 conversion and the program path, shared by the Windows services of records/.

#include <string>

namespace qv::windows {

std::wstring toUtf16(const std::string& utf8);
std::string toUtf8(const std::wstring& utf16);
// The full path of the running program file.
std::wstring moduleFileName();

}  // namespace qv::windows
