// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
// clang-format on

#include "runner/windows/utils.hpp"

#include <cstdio>
#include <iostream>

#include "runner/windows/engine_embedding.hpp"

namespace qv::runner {

void createAndAttachConsole() {
  if (!::AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
  engineEmbedding().resyncOutputStreams();
}

std::vector<std::string> commandLineArgumentsUtf8() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8FromUtf16(argv[i]));
  ::LocalFree(argv);
  return arguments;
}

std::string utf8FromUtf16(const wchar_t* utf16) {
  if (utf16 == nullptr) return {};
  int length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  int converted = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, utf8.data(),
                                        length, nullptr, nullptr);
  if (converted == 0) return {};
  utf8.resize(static_cast<std::size_t>(length) - 1);  // the terminating zero
  return utf8;
}

std::wstring utf16FromUtf8(const std::string& utf8) {
  if (utf8.empty()) return {};
  int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring utf16(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), utf16.data(),
                        length);
  return utf16;
}

}  // namespace qv::runner
