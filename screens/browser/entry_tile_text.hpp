#pragma once
// The texts a tile shows of an entry and its download: the status line, the progress text,
// the size caption and the list row's subtitle, in the current language. Made in C++ once per
// row the view asks for, so a tile carries no formatting of its own.

#include <QString>
#include <cstdint>
#include <optional>

#include "records/enums.hpp"
#include "records/file_api_records.hpp"

namespace qv::screens {

// An entry's download as the page's mirror holds it.
struct TileDownload {
  std::optional<DownloadStatus> status;
  std::int64_t bytesDone = 0;
  std::optional<std::int64_t> totalBytes;
  bool folderActive = false;  // a download of the whole folder runs
  bool operator==(const TileDownload&) const = default;
};

// "12.5 MB of 40.0 MB" while downloading (the entry's own size when the total is unknown),
// else empty.
QString entryProgressText(const FileEntryDto& entry, const TileDownload& download);
// Queued, the progress text, or failed; empty without a running, queued or failed download.
QString entryStatusText(const FileEntryDto& entry, const TileDownload& download);
// A file's size, empty for a folder.
QString entrySizeText(const FileEntryDto& entry);
// The list row's second line: the folder-download note, the status, a file's size unless it
// downloads, the modification time in `languageTag`'s conventions, joined by " • ". Each part
// keeps its own direction and the line reads in the language's (a "5.00 GB" stays whole in a
// right-to-left line). Empty when no part applies.
QString entrySubtitle(const FileEntryDto& entry, const TileDownload& download,
                      const QString& languageTag, bool rightToLeft);

}  // namespace qv::screens
