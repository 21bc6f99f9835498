#pragma once
// The one error of the host's file operations (and of the local "This Device" source):
// a code of the file API (platform/protocol/error_codes.hpp), whose table also gives the
// reply's HTTP status and message.

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/protocol/error_codes.hpp"

namespace qv {

class FileOperationException : public std::runtime_error {
 public:
  explicit FileOperationException(std::string_view code, std::string cause = {});
  const std::string& code() const { return code_; }
  // The operating system's words for what went wrong, when it was an OS error; for the log.
  const std::string& cause() const { return cause_; }
  // Two exceptions with the same code are the same error.
  bool operator==(const FileOperationException& other) const { return code_ == other.code_; }

 private:
  std::string code_;
  std::string cause_;
};

// The exception for an operating-system error number of this platform, by its meaning
// (host/os_error_codes.hpp): denied or in use, read-only volume, no space, else `kWriteFailed`.
FileOperationException mapFileSystemError(int osErrorCode);
FileOperationException mapFileSystemError(const std::system_error& error);

}  // namespace qv
