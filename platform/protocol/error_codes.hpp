#pragma once
// The error codes of the file API with the HTTP status and English message of each reply,
// and the codes the peer client gives failures it finds itself.

#include <string_view>

namespace qv {

// Codes a host puts in its error replies; most are also the codes of FileOperationException.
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
// Refusals of the file API's checks, before any file is touched.
inline constexpr std::string_view kRequestTooLarge = "request-too-large";
inline constexpr std::string_view kFileHostUnsupported = "file-host-unsupported";
inline constexpr std::string_view kUnpaired = "unpaired";
inline constexpr std::string_view kReadNotAllowed = "read-not-allowed";
inline constexpr std::string_view kWriteNotAllowed = "write-not-allowed";
inline constexpr std::string_view kRateLimit = "rate-limit";
}  // namespace filecode

// Codes of failures the peer client finds itself; no host sends them.
namespace clientcode {
inline constexpr std::string_view kNetworkError = "network-error";
// A 403 reply without a code of its own.
inline constexpr std::string_view kForbidden = "forbidden";
inline constexpr std::string_view kInvalidResponse = "invalid-response";
inline constexpr std::string_view kIncompleteTree = "incomplete-tree";
inline constexpr std::string_view kInvalidTreeEvent = "invalid-tree-event";
}  // namespace clientcode

// One error reply of the file API: {"code", "message", "details"} under this status.
struct WireError {
  int status;
  std::string_view code;
  std::string_view message;
};

// The replies a handler sends by name rather than from a FileOperationException's code.
namespace wireerror {
inline constexpr WireError kUriTooLong{414, filecode::kRequestTooLarge, "Request URI too long"};
inline constexpr WireError kBodyTooLarge{413, filecode::kRequestTooLarge, "Request body too large"};
inline constexpr WireError kBodyMalformed{400, filecode::kInvalidName, "Request body malformed"};
inline constexpr WireError kInvalidLocation{400, filecode::kInvalidName, "Invalid file location"};
inline constexpr WireError kHostUnsupported{501, filecode::kFileHostUnsupported,
                                            "File hosting is not supported on this platform"};
inline constexpr WireError kMissingPairId{400, filecode::kUnpaired, "Missing pairId"};
inline constexpr WireError kUnpairedDevice{401, filecode::kUnpaired, "Unpaired devices"};
inline constexpr WireError kReadDisabled{403, filecode::kReadNotAllowed, "Read is disabled"};
inline constexpr WireError kWriteDisabled{403, filecode::kWriteNotAllowed, "Write is disabled"};
inline constexpr WireError kTooManyRequests{429, filecode::kRateLimit, "Too many requests"};
inline constexpr WireError kNoUploadFiles{400, filecode::kInvalidName, "No upload files supplied"};
inline constexpr WireError kDuplicateUploadIds{400, filecode::kInvalidName,
                                               "Duplicate upload file IDs"};
inline constexpr WireError kUploadConflicts{409, filecode::kNameConflict,
                                            "Upload conflicts require a decision"};
inline constexpr WireError kUploadTokenInvalid{403, filecode::kTokenInvalid,
                                               "Upload token is invalid"};
inline constexpr WireError kUploadSizeMismatch{422, filecode::kSizeMismatch,
                                               "Upload size does not match"};
inline constexpr WireError kUploadSessionInvalid{409, filecode::kSessionInvalid,
                                                 "Upload session is invalid"};
inline constexpr WireError kUploadCanceled{409, filecode::kCanceled, "Upload was canceled"};
inline constexpr WireError kUploadInterrupted{409, filecode::kCanceled, "Upload was interrupted"};
inline constexpr WireError kUploadNotSaved{500, filecode::kWriteFailed,
                                           "Upload could not be saved"};
inline constexpr WireError kRetryTokenInvalid{403, filecode::kTokenInvalid,
                                              "Retry token is invalid"};
inline constexpr WireError kItemChanged{403, filecode::kTokenInvalid, "The item changed"};
}  // namespace wireerror

// Messages of the discovery and pairing routes' refusals ({"message"} only); their size and
// rate refusals use the texts of the file API's.
namespace pairingmessage {
inline constexpr std::string_view kNotAvailable = "Not available";
inline constexpr std::string_view kSelfDiscovered = "Self-discovered";
inline constexpr std::string_view kNotAllowed = "Not allowed";
inline constexpr std::string_view kPortInvalid = "Sender port is invalid";
inline constexpr std::string_view kDeclined = "Pairing request declined";
inline constexpr std::string_view kBlocked = "Blocked by another session";
}  // namespace pairingmessage

// HTTP status of a FileOperationException's code; 500 for any code the table does not name.
int fileErrorHttpStatus(std::string_view code);
// English message of a code; the generic "The file operation failed" for the others.
std::string_view fileErrorMessage(std::string_view code);

}  // namespace qv
