/*
 * Turns a file error code into an HTTP status and an English message. Both lookups search the same
 * table, so the two parts of a reply come from one row, and a code without a row gets the generic
 * pair.
 */
#include "platform/protocol/error_codes.hpp"

#include <array>

namespace qv {

namespace {

constexpr std::string_view kGenericMessage = "The file operation failed";
constexpr int kGenericStatus = 500;

// Rows with the generic message exist for their status: a canceled operation replies 409, while
// kWriteFailed, which has no row, replies 500 with the same text. The search takes the first
// match, so each code should appear once.
constexpr std::array kCodeTable{
    WireError{400, filecode::kInvalidName, "The name is not allowed"},
    WireError{404, filecode::kRootUnavailable, "Shared root is unavailable"},
    WireError{404, filecode::kEntryUnavailable, "File entry is unavailable"},
    WireError{409, filecode::kNameConflict, "An item with that name already exists"},
    WireError{409, filecode::kEntryBusy, "The item is busy"},
    WireError{409, filecode::kTrashUnavailable, "Trash or Recycle Bin is unavailable"},
    WireError{409, filecode::kSessionInvalid, kGenericMessage},
    WireError{409, filecode::kCanceled, kGenericMessage},
    WireError{403, filecode::kTokenInvalid, kGenericMessage},
    WireError{403, filecode::kReadOnlyVolume, "The destination is read-only"},
    wireerror::kUploadSizeMismatch,
    WireError{507, filecode::kInsufficientSpace, "The destination has insufficient space"},
};

const WireError* findRow(std::string_view code) {
  for (const auto& row : kCodeTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

int fileErrorHttpStatus(std::string_view code) {
  const WireError* row = findRow(code);
  return row ? row->status : kGenericStatus;
}

std::string_view fileErrorMessage(std::string_view code) {
  const WireError* row = findRow(code);
  return row ? row->message : kGenericMessage;
}

}  // namespace qv
