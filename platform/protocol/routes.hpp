#pragma once
// Every route of the HTTPS API, in one place: the host registers them, the client and the
// discovery probes call them.

#include <string_view>

namespace qv::route {

inline constexpr std::string_view kInfo = "/kavrel/quorvane/info";
inline constexpr std::string_view kHello = "/kavrel/quorvane/hello";
inline constexpr std::string_view kPair = "/kavrel/quorvane/pair";
inline constexpr std::string_view kShow = "/kavrel/quorvane/show";

// Every file API route starts with this prefix.
inline constexpr std::string_view kFilesPrefix = "/kavrel/quorvane/files/";
inline constexpr std::string_view kFileRoots = "/kavrel/quorvane/files/roots";
inline constexpr std::string_view kFileList = "/kavrel/quorvane/files/list";
inline constexpr std::string_view kFileTree = "/kavrel/quorvane/files/tree";
inline constexpr std::string_view kFileContent = "/kavrel/quorvane/files/content";
inline constexpr std::string_view kCreateFolder = "/kavrel/quorvane/files/folder/create";
inline constexpr std::string_view kRenameEntry = "/kavrel/quorvane/files/entry/rename";
inline constexpr std::string_view kDeleteEntry = "/kavrel/quorvane/files/entry/delete";
inline constexpr std::string_view kUploadPrepare = "/kavrel/quorvane/files/upload/prepare";
inline constexpr std::string_view kUploadContent = "/kavrel/quorvane/files/upload/content";
inline constexpr std::string_view kUploadCancel = "/kavrel/quorvane/files/upload/cancel";

}  // namespace qv::route
