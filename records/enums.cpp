#include "records/enums.hpp"

namespace qv {

std::string_view apiRoutePath(ApiRoute route) {
  switch (route) {
    case ApiRoute::info:
      return "/kavrel/quorvane/info";
    case ApiRoute::hello:
      return "/kavrel/quorvane/hello";
    case ApiRoute::pair:
      return "/kavrel/quorvane/pair";
    case ApiRoute::show:
      return "/kavrel/quorvane/show";
    case ApiRoute::fileRoots:
      return "/kavrel/quorvane/files/roots";
    case ApiRoute::fileList:
      return "/kavrel/quorvane/files/list";
    case ApiRoute::fileTree:
      return "/kavrel/quorvane/files/tree";
    case ApiRoute::fileContent:
      return "/kavrel/quorvane/files/content";
    case ApiRoute::fileFolderCreate:
      return "/kavrel/quorvane/files/folder/create";
    case ApiRoute::fileEntryRename:
      return "/kavrel/quorvane/files/entry/rename";
    case ApiRoute::fileEntryDelete:
      return "/kavrel/quorvane/files/entry/delete";
    case ApiRoute::fileUploadPrepare:
      return "/kavrel/quorvane/files/upload/prepare";
    case ApiRoute::fileUploadContent:
      return "/kavrel/quorvane/files/upload/content";
    case ApiRoute::fileUploadCancel:
      return "/kavrel/quorvane/files/upload/cancel";
  }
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
