#include "screens/browser/entry_tile_text.hpp"

#include <QStringList>
#include <memory>
#include <string>

#include "screens/common/byte_size.hpp"
#include "screens/common/history_time.hpp"
#include "translations/texts.hpp"

namespace qv::screens {
namespace {

QString translated(i18n::KeyId id) {
  return QString::fromStdString(std::string(i18n::currentTranslations()->text(id)));
}

}  // namespace

QString entryProgressText(const FileEntryDto& entry, const TileDownload& download) {
  if (download.status != DownloadStatus::downloading) return {};
  const std::string done = formatByteSize(download.bytesDone).toStdString();
  const std::string total =
      formatByteSize(download.totalBytes ? download.totalBytes : entry.sizeBytes).toStdString();
  return QString::fromStdString(
      i18n::currentTranslations()->format(i18n::key::common_countOf, {done, total}));
}

QString entryStatusText(const FileEntryDto& entry, const TileDownload& download) {
  if (download.status == DownloadStatus::queued) return translated(i18n::key::transfers_queued);
  if (download.status == DownloadStatus::downloading) return entryProgressText(entry, download);
  if (download.status == DownloadStatus::failed)
    return translated(i18n::key::transfers_downloadFailed);
  return {};
}

QString entrySizeText(const FileEntryDto& entry) {
  return isFolder(entry) ? QString() : formatByteSize(entry.sizeBytes);
}

QString entrySubtitle(const FileEntryDto& entry, const TileDownload& download,
                      const QString& languageTag, bool rightToLeft) {
  QStringList parts;
  if (download.folderActive) parts << translated(i18n::key::browser_downloadingFolder);
  if (QString status = entryStatusText(entry, download); !status.isEmpty()) parts << status;
  if (!isFolder(entry) && download.status != DownloadStatus::downloading)
    parts << entrySizeText(entry);
  if (entry.modifiedMs) {
    if (QString modified = formatHistoryTime(*entry.modifiedMs, languageTag); !modified.isEmpty())
      parts << modified;
  }
  if (parts.isEmpty()) return {};
  // In a right-to-left language each part goes in an isolate of its own and the whole line
  // is marked with the language's direction, so that "5.00 GB" stays whole and the line
  // reads from the right whichever script comes first. A left-to-right language's parts are
  // all left-to-right already: the marks would only cost every row a slower layout.
  QString line;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i > 0) line += QStringLiteral(" \u2022 ");
    if (rightToLeft) {
      line += QChar(0x2068) + parts[i] + QChar(0x2069);
    } else {
      line += parts[i];
    }
  }
  if (rightToLeft) line.prepend(QChar(0x200F));
  return line;
}

}  // namespace qv::screens
