#pragma once
// Names that travel in requests and replies besides the record fields: query parameters,
// members of error details, and the protocol version a host announces.

#include <string_view>

namespace qv::wire {

inline constexpr std::string_view kProtocolVersion = "L10";

// Query parameters.
inline constexpr std::string_view kPairId = "pairId";
inline constexpr std::string_view kRootId = "rootId";
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kSessionId = "sessionId";
inline constexpr std::string_view kFileId = "fileId";
inline constexpr std::string_view kToken = "token";
inline constexpr std::string_view kDeviceId = "deviceId";
inline constexpr std::string_view kAnnounce = "announce";
inline constexpr std::string_view kPort = "port";
// A content request says what it is for; downloads are its one purpose and hosts ignore it.
inline constexpr std::string_view kPurpose = "purpose";
inline constexpr std::string_view kDownloadPurpose = "download";

// Members of an error reply, and of its details.
inline constexpr std::string_view kErrorCode = "code";
inline constexpr std::string_view kErrorMessage = "message";
inline constexpr std::string_view kErrorDetails = "details";
inline constexpr std::string_view kPermanentRetryToken = "permanentRetryToken";
inline constexpr std::string_view kConflicts = "conflicts";

}  // namespace qv::wire
