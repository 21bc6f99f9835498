/*
 * Models one history item as a plain value and a way to derive a changed copy from it. The caller
 * fills a RecentFileEntryChanges and passes it to copyWith, which hands both structs to
 * applyChanges and leaves the original as it was. The two structs carry the same field names, and
 * the macro lists under them repeat those names, so a new field has to be added in all four
 * places.
 */
#pragma once
// One item of the history of transfers and changes.

#include <cstdint>
#include <optional>
#include <string>

#include "records/date_time.hpp"
#include "records/enums.hpp"
#include "records/record_codec.hpp"

namespace qv {

// Declared ahead because copyWith takes it by reference, while its full definition comes only
// after the entry.
struct RecentFileEntryChanges;

struct RecentFileEntry {
  std::string id;
  RecentFileAction action = RecentFileAction::download;
  RecentFileDirection direction = RecentFileDirection::local;
  DateTime timestamp;      // kept in UTC
  std::int64_t count = 1;  // how many like actions the item stands for
  std::string peerAlias;   // display name of the other device
  DeviceType peerDeviceType = DeviceType::unknown;
  std::string rootId;
  std::string rootDisplayName;  // at the time of the action
  std::string relativePath;
  std::string fileName;
  bool isFolder = false;
  std::optional<std::string> peerFingerprint;
  std::optional<std::string> mimeType;
  std::optional<std::int64_t> sizeBytes;
  std::optional<std::string> localPath;        // where a downloaded or saved file lies
  std::optional<std::string> oldRelativePath;  // for a rename

  RecentFileEntry copyWith(const RecentFileEntryChanges& changes) const;
};
QV_RECORD(RecentFileEntry, id, action, direction, timestamp, count, peerAlias, peerDeviceType,
          rootId, rootDisplayName, relativePath, fileName, isFolder, peerFingerprint, mimeType,
          sizeBytes, localPath, oldRelativePath)

struct RecentFileEntryChanges {
  Given<std::string> id;
  Given<RecentFileAction> action;
  Given<RecentFileDirection> direction;
  Given<DateTime> timestamp;
  Given<std::int64_t> count;
  Given<std::string> peerAlias;
  Given<DeviceType> peerDeviceType;
  Given<std::string> rootId;
  Given<std::string> rootDisplayName;
  Given<std::string> relativePath;
  Given<std::string> fileName;
  Given<bool> isFolder;
  // The optional inside Given keeps two cases apart for the fields that may be empty: no change
  // given, and a change given as none.
  Given<std::optional<std::string>> peerFingerprint;
  Given<std::optional<std::string>> mimeType;
  Given<std::optional<std::int64_t>> sizeBytes;
  Given<std::optional<std::string>> localPath;
  Given<std::optional<std::string>> oldRelativePath;
};
BOOST_DESCRIBE_STRUCT(RecentFileEntryChanges, (),
                      (id, action, direction, timestamp, count, peerAlias, peerDeviceType, rootId,
                       rootDisplayName, relativePath, fileName, isFolder, peerFingerprint, mimeType,
                       sizeBytes, localPath, oldRelativePath))

inline RecentFileEntry RecentFileEntry::copyWith(const RecentFileEntryChanges& changes) const {
  // Defined down here because applyChanges needs the complete changes type and its described
  // member list.
  return applyChanges(*this, changes);
}

}  // namespace qv
