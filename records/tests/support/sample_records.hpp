/*
 * Builds fixed records and returns them together in one tuple, so a caller can run the same check
 * over every element with std::apply. Two of the values come from small helpers because larger
 * records contain them too, which keeps the nested and the standalone value identical. There is no
 * shared state: each call builds new values.
 */
#pragma once
// One filled-in value of every record, for round trips and fuzz seeds.

#include <tuple>

#include "records/device.hpp"
#include "records/favorite_device.hpp"
#include "records/file_api_records.hpp"
#include "records/log_entry.hpp"
#include "records/network_state.hpp"
#include "records/pairing_records.hpp"
#include "records/recent_file_entry.hpp"
#include "records/shared_root.hpp"
#include "records/stored_security_context.hpp"

namespace qv::testing_samples {

// The model is deliberately none here, while the register and favourite records carry one, so both
// the absent and the present form are covered.
inline Device device() {
  // Designated initialisers must follow the order in which the members are declared, and a member
  // left out takes its default. Moving a field in a record therefore means moving it here too.
  return {.ip = "192.168.1.20",
          .port = 41288,
          .fingerprint = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567",
          .alias = "Office",
          .deviceModel = std::nullopt,
          .deviceType = DeviceType::windows};
}

// Uses the constructor, so the arguments are told apart by position alone. The first three are all
// strings, and swapping two of them would still compile.
inline FileEntryDto fileEntry() {
  return FileEntryDto("root-1", "photos/cat.JPG", "cat.JPG", FileEntryKind::file, "JPG", 1234,
                      1714552200250, "image/jpeg");
}

// The return type is deduced, so a new record needs just another element in the tuple. Each type
// occurs once, which lets a caller use std::get with the type; a second value of the same type
// would stop that from compiling.
inline auto all() {
  // The last three digits, 123, are below a millisecond, so a form that keeps milliseconds alone
  // would come back as 1714552200250000 and differ. The file records use the same instant in
  // milliseconds, 1714552200250.
  const auto when = DateTime::fromMicroseconds(1714552200250123, true);
  // The tuple holds the records by value, so nothing refers to a temporary. The samples cover
  // contrasting shapes: the file list has a file with size and type beside a folder with neither,
  // and a root appears both with and without a modified time. The upload samples agree on file id
  // "1", which is also the key in the policy map and in the response map.
  return std::make_tuple(
      device(),
      NearbyDevicesState{.runningIps = {"192.168.1.5", "10.0.0.2"},
                         .devices = {{"192.168.1.20", device()}},
                         .scanningNow = true,
                         .discoverable = false},
      NetworkState{.localIps = {"192.168.1.5", "10.0.0.2"}, .initialized = true},
      RegisterDto{.alias = "Laptop",
                  .deviceModel = "ThinkPad",
                  .deviceType = DeviceType::linux,
                  .fingerprint = "ff",
                  .port = 53317,
                  .version = "L10"},
      PairDto{.info = {.alias = "A", .fingerprint = "f", .version = "L10"}, .pairId = "p-1"},
      FavoriteDevice{.id = "id-1",
                     .fingerprint = "f",
                     .ip = "10.0.0.3",
                     .port = 41288,
                     .alias = "Phone",
                     .deviceType = DeviceType::android,
                     .deviceModel = "Pixel",
                     .pairId = "their-id",
                     .allowRead = true,
                     .allowWrite = false,
                     .hideDevice = true,
                     .editedAlias = "My phone"},
      StoredSecurityContext{.privateKey = "MIIE", .certificate = "MIIC", .certificateHash = "ab"},
      LogEntry{.timestamp = when.toLocal(), .log = "[TCP] Started"},
      SharedRoot{.id = "root-1",
                 .displayName = "Photos",
                 .localPath = "/home/me/Photos",
                 .createdAt = when,
                 .macBookmark = std::nullopt},
      RecentFileEntry{.id = "h-1",
                      .action = RecentFileAction::delete_,
                      .direction = RecentFileDirection::incoming,
                      .timestamp = when,
                      .count = 3,
                      .peerAlias = "Phone",
                      .peerDeviceType = DeviceType::ios,
                      .rootId = "root-1",
                      .rootDisplayName = "Photos",
                      .relativePath = "a/b.txt",
                      .fileName = "b.txt",
                      .isFolder = false,
                      .peerFingerprint = "f",
                      .mimeType = "text/plain",
                      .sizeBytes = 12,
                      .localPath = std::nullopt,
                      .oldRelativePath = "a/a.txt"},
      FileRootDto{.id = "root-1", .name = "Photos", .modifiedMs = 1714552200250},
      FileRootsResponseDto{
          .roots = {{.id = "r", .name = "n"}}, .canWrite = true, .deletesUseTrash = false},
      fileEntry(),
      FileListDto{.entries = {fileEntry(),
                              FileEntryDto("root-1", "photos", "photos", FileEntryKind::directory,
                                           "", std::nullopt, 5, std::nullopt)},
                  .truncated = true},
      FileTreeEventDto{.type = "file", .entry = fileEntry()},
      CreateFolderRequestDto{.pairId = "p", .rootId = "r", .parentPath = "", .name = "New"},
      RenameEntryRequestDto{.pairId = "p", .rootId = "r", .path = "a/b", .newName = "c"},
      DeleteEntryRequestDto{.pairId = "p", .rootId = "r", .path = "a", .permanentRetryToken = "t"},
      DeleteEntryResponseDto{.deletedPath = "a", .mode = "trash"},
      UploadFileMetadataDto{.id = "1", .name = "x.bin", .size = 10, .modifiedMs = 7},
      PrepareUploadRequestDto{.pairId = "p",
                              .rootId = "r",
                              .parentPath = "in",
                              .files = {{.id = "1", .name = "x.bin", .size = 10}},
                              .conflictPolicies = {{"1", "keepBoth"}}},
      PrepareUploadResponseDto{.sessionId = "s",
                               .files = {{"1", {.token = "t", .targetName = "x (1).bin"}}}},
      PreparedUploadFileDto{.token = "t", .targetName = "x.bin"},
      UploadConflictDto{.fileId = "1", .name = "x.bin", .reason = "exists"},
      CancelUploadRequestDto{.pairId = "p", .sessionId = "s"});
}

}  // namespace qv::testing_samples
