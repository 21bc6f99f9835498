#pragma once
// The system's enumerations. Four travel inside JSON records (DeviceType, FileEntryKind,
// RecentFileAction, RecentFileDirection); a few travel as plain texts; the others live in
// memory. Where the index order carries meaning it says so.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "records/record_enum.hpp"

namespace qv {

// --- In JSON records --------------------------------------------------------------------

// Index order gives the bit of each type in the "hide_device_types" mask.
QV_ENUM(DeviceType, android, ios, mac, windows, linux, unknown, thisDevice)
QV_ENUM_FALLBACK(DeviceType, unknown)

QV_ENUM(FileEntryKind, directory, file)
QV_ENUM_FALLBACK(FileEntryKind, file)

QV_ENUM(RecentFileAction, download, save, upload, createFolder, rename, trash, delete_, openLocal)

QV_ENUM(RecentFileDirection, incoming, outgoing, local)

// --- As plain texts ---------------------------------------------------------------------

QV_ENUM(UploadConflictPolicy, replace, keepBoth)
QV_ENUM(DeleteMode, trash, permanent)
QV_ENUM(TrayEntry, open, close)
QV_ENUM(ApiRoute, info, hello, pair, show, fileRoots, fileList, fileTree, fileContent,
        fileFolderCreate, fileEntryRename, fileEntryDelete, fileUploadPrepare, fileUploadContent,
        fileUploadCancel)

// --- In memory --------------------------------------------------------------------------

QV_ENUM(HomeTab, browse, recent, devices, settings, about)  // index = tab position
QV_ENUM(UploadItemStatus, queued, preparing, uploading, saving, uploaded, failed, canceled)
QV_ENUM(ActiveUploadFileStatus, queued, receiving, completed, failed)
QV_ENUM(DownloadStatus, idle, queued, downloading, completed, failed)
QV_ENUM(TransferDirection, receive, upload)

// --- Of the screens (they switch on the index) ------------------------------------------

QV_ENUM_NAMED(SortField, "_SortField", name, modified, size, type)
QV_ENUM_NAMED(EntryMenu, "_EntryMenu", open, download, share, save, retry, rename, delete_)
QV_ENUM_NAMED(SelMenu, "_SelMenu", all, invert)
QV_ENUM_NAMED(RecentMenu, "_RecentMenu", openFolder, details, delete_)
QV_ENUM_NAMED(RecentDetailsAction, "_RecentDetailsAction", openFile, openFolder)
QV_ENUM_NAMED(UploadedItemAction, "_UploadedItemAction", rename, delete_)
QV_ENUM_NAMED(PresenceSource, "_PresenceSource", mdns, udp)

// --- Helpers ----------------------------------------------------------------------------

// The route path (platform/protocol/routes.hpp).
std::string_view apiRoutePath(ApiRoute route);

// "replace" and "keepBoth"; any other text is no decision.
std::optional<UploadConflictPolicy> uploadConflictPolicyFromName(std::string_view name);

// The client's reading of a delete reply: "trash" is trash, any other text permanent.
DeleteMode deleteModeFromName(std::string_view name);

// The "hide_device_types" mask: the type with index i contributes 1 << i.
std::int64_t deviceTypeBits(std::span<const DeviceType> types);
// Every type whose bit is set, in index order; other bits are ignored.
std::vector<DeviceType> deviceTypesFromBits(std::int64_t bits);

}  // namespace qv
