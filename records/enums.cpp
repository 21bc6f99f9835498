/*
 * Translates enumerations to and from the forms used outside memory: route paths, policy and mode
 * names, and a bit mask of device types. The mask functions both take a type's bit from its index,
 * so reordering DeviceType changes the meaning of existing masks.
 */
#include "records/enums.hpp"

#include "platform/protocol/routes.hpp"

namespace qv {

std::string_view apiRoutePath(ApiRoute route) {
  switch (route) {
    case ApiRoute::info:
      return route::kInfo;
    case ApiRoute::hello:
      return route::kHello;
    case ApiRoute::pair:
      return route::kPair;
    case ApiRoute::show:
      return route::kShow;
    case ApiRoute::fileRoots:
      return route::kFileRoots;
    case ApiRoute::fileList:
      return route::kFileList;
    case ApiRoute::fileTree:
      return route::kFileTree;
    case ApiRoute::fileContent:
      return route::kFileContent;
    case ApiRoute::fileFolderCreate:
      return route::kCreateFolder;
    case ApiRoute::fileEntryRename:
      return route::kRenameEntry;
    case ApiRoute::fileEntryDelete:
      return route::kDeleteEntry;
    case ApiRoute::fileUploadPrepare:
      return route::kUploadPrepare;
    case ApiRoute::fileUploadContent:
      return route::kUploadContent;
    case ApiRoute::fileUploadCancel:
      return route::kUploadCancel;
  }
  // Reached only by a value outside the enumerators, which gets an empty path.
  return {};
}

std::optional<UploadConflictPolicy> uploadConflictPolicyFromName(std::string_view name) {
  return enumFromName<UploadConflictPolicy>(name);
}

DeleteMode deleteModeFromName(std::string_view name) {
  return name == valueName(DeleteMode::trash) ? DeleteMode::trash : DeleteMode::permanent;
}

std::int64_t deviceTypeBits(std::span<const DeviceType> types) {
  std::int64_t bits = 0;
  // Android (index 0) and linux (index 4) give 1 + 16 = 17. Repeated types set the same bit again,
  // so duplicates and order are lost.
  for (DeviceType type : types) bits |= std::int64_t{1} << enumIndex(type);
  return bits;
}

std::vector<DeviceType> deviceTypesFromBits(std::int64_t bits) {
  std::vector<DeviceType> types;
  for (DeviceType type : enumValues<DeviceType>()) {
    if (bits & (std::int64_t{1} << enumIndex(type))) types.push_back(type);
  }
  return types;
}

}  // namespace qv
