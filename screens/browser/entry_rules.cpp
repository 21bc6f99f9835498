/*
 * Turns the state of an entry, a selection, a scroll position or a window width into what the
 * page's controls should show. The functions keep no state of their own: the caller passes
 * everything in and stores whatever must carry over to the next call, such as the last scroll
 * offset. The QObject method at the end only repacks its arguments and result for QML.
 */
#include "screens/browser/entry_rules.hpp"

#include <algorithm>
#include <cmath>

namespace qv::screens {

namespace {
constexpr double kGridCellWidth = 220;
constexpr double kGridDesktopMargin = 10;
constexpr int kMinGridColumns = 2;
}  // namespace

std::optional<DownloadStatus> downloadStatusOf(int index) {
  // The range is checked before the cast, so a value without an enumerator never becomes a
  // DownloadStatus.
  if (index < 0 || index >= static_cast<int>(enumCount<DownloadStatus>())) return std::nullopt;
  return static_cast<DownloadStatus>(index);
}

std::vector<EntryMenu> entryMenuActions(const EntryMenuInput& in) {
  std::vector<EntryMenu> menu;
  if (in.isFolder) {
    if (in.remote) menu.push_back(EntryMenu::download);
  } else {
    if (in.remote) {
      // A remote file gets one of retry, download or open: completed gives open, save, share;
      // failed gives retry, save, share.
      if (in.download == DownloadStatus::failed) {
        menu.push_back(EntryMenu::retry);
      } else if (in.download != DownloadStatus::completed) {
        menu.push_back(EntryMenu::download);
      }
      if (in.download == DownloadStatus::completed) menu.push_back(EntryMenu::open);
      menu.push_back(EntryMenu::save);
    }
    menu.push_back(EntryMenu::share);
  }
  if (in.writableHere) {
    menu.push_back(EntryMenu::rename);
    menu.push_back(EntryMenu::remove);
  }
  return menu;
}

TrailingControl entryTrailingControl(const TrailingInput& in) {
  // The first match wins, so an opening entry keeps its spinner even in selection mode.
  if (in.opening) return TrailingControl::openingSpinner;
  if (in.selectionMode) return TrailingControl::checkBox;
  if (in.folderDownloadActive) return TrailingControl::cancelFolderDownload;
  if (in.download == DownloadStatus::queued || in.download == DownloadStatus::downloading)
    return TrailingControl::cancelDownload;
  if (in.menuEmpty) return TrailingControl::none;
  return TrailingControl::menu;
}

SelectionBar selectionBarOf(const SelectionBarInput& in) {
  const bool any = in.selectedVisibleCount > 0;
  const bool file = any && in.selectionHasFile;
  SelectionBar bar;
  bar.showDownload = in.remote;
  bar.downloadEnabled = in.remote && any;
  bar.showSave = in.remote;
  bar.saveEnabled = in.remote && file;
  bar.shareEnabled = file;
  bar.showDelete = in.insideRoot && in.canWrite;
  bar.deleteEnabled = bar.showDelete && any;
  bar.selectAllEnabled = in.selectedVisibleCount < in.visibleCount;
  return bar;
}

ScrollOutcome barsAfterScroll(const ScrollInput& in) {
  // Selection mode keeps the old offset, so the next scroll after it is compared with the position
  // from before.
  if (in.selectionMode || in.offset == in.lastOffset) return {in.lastOffset, std::nullopt};
  const bool hide =
      in.offset > in.minExtent && in.offset < in.maxExtent && in.offset > in.lastOffset;
  ScrollOutcome out{in.offset, std::nullopt};
  // Equal flags mean a change is due: scrolling from 100 to 120 within 0 to 500 hides visible
  // bars, while reaching 500 shows hidden ones.
  if (hide == in.barsVisible) out.barsVisible = !hide;
  return out;
}

std::optional<double> downloadFraction(std::int64_t bytesDone, std::optional<std::int64_t> total) {
  if (!total || *total <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(bytesDone) / static_cast<double>(*total), 0.0, 1.0);
}

int gridColumns(double width, double insetLeft, double insetRight, bool desktop) {
  const double m = desktop ? kGridDesktopMargin : 0;
  // Half a cell is added so the count rounds to the nearest: on a desktop without insets, width
  // 1000 gives 1091 / 220, so 4 columns, and 1009 gives 5.
  const double usable = width - insetLeft - insetRight - 2 * m + kGridCellWidth / 2 + 1;
  return std::max(kMinGridColumns, static_cast<int>(std::floor(usable / kGridCellWidth)));
}

QVariantMap EntryRulesObject::selectionBar(bool remote, bool insideRoot, bool canWrite,
                                           int visibleCount, int selectedVisibleCount,
                                           bool selectionHasFile) const {
  // The values are matched by position, so they must follow the field order of SelectionBarInput.
  const SelectionBar bar = selectionBarOf(
      {remote, insideRoot, canWrite, visibleCount, selectedVisibleCount, selectionHasFile});
  return {{QStringLiteral("showDownload"), bar.showDownload},
          {QStringLiteral("downloadEnabled"), bar.downloadEnabled},
          {QStringLiteral("showSave"), bar.showSave},
          {QStringLiteral("saveEnabled"), bar.saveEnabled},
          {QStringLiteral("shareEnabled"), bar.shareEnabled},
          {QStringLiteral("showDelete"), bar.showDelete},
          {QStringLiteral("deleteEnabled"), bar.deleteEnabled},
          {QStringLiteral("selectAllEnabled"), bar.selectAllEnabled}};
}

}  // namespace qv::screens
