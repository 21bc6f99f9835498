#pragma once
// The one error of the host's file operations (and of the local "This Device" source):
// a code from the file API's table, which also gives the reply's HTTP status and message.

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace qv {

namespace filecode {
inline constexpr std::string_view kInvalidName = "invalid-name";
inline constexpr std::string_view kRootUnavailable = "root-unavailable";
inline constexpr std::string_view kEntryUnavailable = "entry-unavailable";
inline constexpr std::string_view kNameConflict = "name-conflict";
inline constexpr std::string_view kEntryBusy = "entry-busy";
inline constexpr std::string_view kTrashUnavailable = "trash-unavailable";
inline constexpr std::string_view kSessionInvalid = "session-invalid";
inline constexpr std::string_view kCanceled = "canceled";
inline constexpr std::string_view kTokenInvalid = "token-invalid";
inline constexpr std::string_view kReadOnlyVolume = "read-only-volume";
inline constexpr std::string_view kSizeMismatch = "size-mismatch";
inline constexpr std::string_view kInsufficientSpace = "insufficient-space";
inline constexpr std::string_view kWriteFailed = "write-failed";
// Only inside the error line of a tree stream.
inline constexpr std::string_view kTreeFailed = "tree-failed";
}  // namespace filecode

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

// HTTP status of a code: the table above, 500 for any code it does not name.
int fileErrorHttpStatus(std::string_view code);
// English message of a code; "The file operation failed" for any code it does not name.
std::string_view fileErrorMessage(std::string_view code);

// The exception for an operating-system error number of this platform, by its meaning
// (host/os_error_codes.hpp): denied or in use, read-only volume, no space, else "write-failed".
FileOperationException mapFileSystemError(int osErrorCode);
FileOperationException mapFileSystemError(const std::system_error& error);

}  // namespace qv
