#pragma once
// Process preparation shared by the entry and the native channel: the console, the
// command-line arguments and the UTF-16/UTF-8 conversions.

#include <string>
#include <vector>

namespace qv::runner {

// Opens a console of the process's own and points standard output and error at it.
void createAndAttachConsole();

// The command-line arguments as UTF-8, without the program name.
std::vector<std::string> commandLineArgumentsUtf8();

// Empty for none, and for text that is not valid UTF-16 (unpaired surrogates).
std::string utf8FromUtf16(const wchar_t* utf16);

// Invalid UTF-8 sequences become replacement characters rather than failing.
std::wstring utf16FromUtf8(const std::string& utf8);

}  // namespace qv::runner
