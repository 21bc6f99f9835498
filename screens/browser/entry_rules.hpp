#pragma once
// The rules of the browser page's controls that need no Qt: what an entry's menu offers,
// which control sits at the trailing edge of a tile, which selection-bar actions show and
// are enabled, whether a scroll hides or shows the bars, a download's fraction, and the grid's
// column count. `EntryRules` hands them to QML.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

#include "records/enums.hpp"

namespace qv::screens {

// The entry menu's items, in no particular order; `entryMenuActions` orders them.
enum class EntryMenu { download, retry, open, share, save, rename, remove };

struct EntryMenuInput {
  bool isFolder = false;
  bool remote = false;        // the source is a paired peer, not this device
  bool writableHere = false;  // inside a root and the source may be written
  std::optional<DownloadStatus> download;
};
std::vector<EntryMenu> entryMenuActions(const EntryMenuInput& input);

enum class TrailingControl {
  none,
  openingSpinner,
  checkBox,
  cancelFolderDownload,
  cancelDownload,
  menu
};

struct TrailingInput {
  bool opening = false;  // the entry's key is the page's openingKey
  bool selectionMode = false;
  bool folderDownloadActive = false;
  std::optional<DownloadStatus> download;
  bool menuEmpty = false;
};
TrailingControl entryTrailingControl(const TrailingInput& input);

struct SelectionBarInput {
  bool remote = false;
  bool insideRoot = false;
  bool canWrite = false;
  int visibleCount = 0;
  int selectedVisibleCount = 0;
  bool selectionHasFile = false;  // a selected visible entry is not a folder
};
struct SelectionBar {
  bool showDownload = false, downloadEnabled = false;
  bool showSave = false, saveEnabled = false;
  bool shareEnabled = false;  // share is always shown
  bool showDelete = false, deleteEnabled = false;
  bool selectAllEnabled = false;  // invert selection is always enabled
  bool operator==(const SelectionBar&) const = default;
};
SelectionBar selectionBarOf(const SelectionBarInput& input);

// One scroll position update of the page's own list. `barsVisible` is absent when nothing
// changes.
struct ScrollInput {
  bool selectionMode = false;
  double offset = 0;  // the new offset
  double lastOffset = 0;
  double minExtent = 0;
  double maxExtent = 0;
  bool barsVisible = true;
};
struct ScrollOutcome {
  double lastOffset = 0;
  std::optional<bool> barsVisible;
  bool operator==(const ScrollOutcome&) const = default;
};
ScrollOutcome barsAfterScroll(const ScrollInput& input);

// The DownloadStatus of its index as QML holds it; none for -1 (no download) or out of range.
std::optional<DownloadStatus> downloadStatusOf(int index);

// Bytes done over the total, within 0 and 1; none when the total is unknown or zero.
std::optional<double> downloadFraction(std::int64_t bytesDone, std::optional<std::int64_t> total);

// The grid's columns for a window of `width` with the given side insets.
int gridColumns(double width, double insetLeft, double insetRight, bool desktop);

class EntryRulesObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(EntryRules)
  QML_SINGLETON
 public:
  enum Menu { MenuDownload, MenuRetry, MenuOpen, MenuShare, MenuSave, MenuRename, MenuDelete };
  Q_ENUM(Menu)
  enum Trailing {
    TrailingNone,
    TrailingSpinner,
    TrailingCheckBox,
    TrailingCancelFolder,
    TrailingCancelDownload,
    TrailingMenu
  };
  Q_ENUM(Trailing)

  explicit EntryRulesObject(QObject* parent = nullptr) : QObject(parent) {}

  // A map of the SelectionBar fields by name.
  Q_INVOKABLE QVariantMap selectionBar(bool remote, bool insideRoot, bool canWrite,
                                       int visibleCount, int selectedVisibleCount,
                                       bool selectionHasFile) const;
  Q_INVOKABLE int columns(double width, double insetLeft, double insetRight, bool desktop) const {
    return gridColumns(width, insetLeft, insetRight, desktop);
  }
};

}  // namespace qv::screens
