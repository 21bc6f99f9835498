#include "host/file_operation_error.hpp"

#include <array>
#include <utility>

#include "host/os_error_codes.hpp"

namespace qv {

namespace {

constexpr std::string_view kGenericMessage = "The file operation failed";

struct CodeRow {
  std::string_view code;
  int status;
  std::string_view message;
};

constexpr std::array kCodeTable{
    CodeRow{filecode::kInvalidName, 400, "The name is not allowed"},
    CodeRow{filecode::kRootUnavailable, 404, "Shared root is unavailable"},
    CodeRow{filecode::kEntryUnavailable, 404, "File entry is unavailable"},
    CodeRow{filecode::kNameConflict, 409, "An item with that name already exists"},
    CodeRow{filecode::kEntryBusy, 409, "The item is busy"},
    CodeRow{filecode::kTrashUnavailable, 409, "Trash or Recycle Bin is unavailable"},
    CodeRow{filecode::kSessionInvalid, 409, kGenericMessage},
    CodeRow{filecode::kCanceled, 409, kGenericMessage},
    CodeRow{filecode::kTokenInvalid, 403, kGenericMessage},
    CodeRow{filecode::kReadOnlyVolume, 403, "The destination is read-only"},
    CodeRow{filecode::kSizeMismatch, 422, "Upload size does not match"},
    CodeRow{filecode::kInsufficientSpace, 507, "The destination has insufficient space"},
};

const CodeRow* findRow(std::string_view code) {
  for (const auto& row : kCodeTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

FileOperationException::FileOperationException(std::string_view code, std::string cause)
    : std::runtime_error("File operation failed: " + std::string(code) +
                         (cause.empty() ? "" : " (" + cause + ")")),
      code_(code),
      cause_(std::move(cause)) {}

int fileErrorHttpStatus(std::string_view code) {
  const CodeRow* row = findRow(code);
  return row ? row->status : 500;
}

std::string_view fileErrorMessage(std::string_view code) {
  const CodeRow* row = findRow(code);
  return row ? row->message : kGenericMessage;
}

FileOperationException mapFileSystemError(int osErrorCode) {
  return FileOperationException(fileCodeForOsError(osErrorCode),
                                std::generic_category().message(osErrorCode));
}

FileOperationException mapFileSystemError(const std::system_error& error) {
  return mapFileSystemError(error.code().value());
}

}  // namespace qv
