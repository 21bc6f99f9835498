/*
 * Builds the exception that carries a file API code, either from the code itself or from an
 * operating-system error number, which becomes a code plus a readable cause for the log.
 */
#include "host/file_operation_error.hpp"

#include <utility>

#include "host/os_error_codes.hpp"

namespace qv {

// The base class is initialised first, so the message still reads the whole cause before it is
// moved into the member.
FileOperationException::FileOperationException(std::string_view code, std::string cause)
    : std::runtime_error("File operation failed: " + std::string(code) +
                         (cause.empty() ? "" : " (" + cause + ")")),
      code_(code),
      cause_(std::move(cause)) {}

FileOperationException mapFileSystemError(int osErrorCode) {
  return FileOperationException(fileCodeForOsError(osErrorCode),
                                std::generic_category().message(osErrorCode));
}

FileOperationException mapFileSystemError(const std::system_error& error) {
  return mapFileSystemError(error.code().value());
}

}  // namespace qv
