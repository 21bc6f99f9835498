#pragma once
// The visible entries as the page's list or grid reads them: rows are indices into the
// current listing, so a view builds only the rows it shows and nothing copies entries. A
// new listing or sort order replaces the rows; a change of the search adds and removes rows
// in runs; selection, focus and markers change only the flags of the rows they touch.
// Everything a tile shows is a role made here (its texts, its download's state, its trailing
// control), so a tile binds roles and computes nothing; a download's progress or the page's
// mode changes only the roles that follow from it.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "screens/browser/entry_order.hpp"
#include "screens/browser/entry_tile_text.hpp"

namespace qv::screens {

// Above this many runs of added or removed rows, one search change replaces all rows: views
// handle one reset faster than thousands of small moves.
inline constexpr std::size_t kMaxRowRunsPerChange = 256;

enum EntryFlag : unsigned {
  kEntrySelected = 1,
  kEntryFocused = 2,
  kEntryOpening = 4,
  kEntryRevealed = 8,
};

class BrowserEntriesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the entries of a browser controller")
 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    NameRole,
    RelativePathRole,
    IsFolderRole,
    SizeBytesRole,
    ModifiedMsRole,
    ExtensionRole,
    MimeTypeRole,
    SelectedRole,
    FocusedRole,
    OpeningRole,
    RevealedRole,
    ShownNameRole,         // the name as a tile shows it: cleaned, at most two lines
    DownloadStatusRole,    // a DownloadStatus index, -1 without a download
    DownloadFractionRole,  // -1 while unknown
    FolderActiveRole,
    SubtitleRole,
    SizeTextRole,
    ProgressTextRole,
    TrailingRole,  // an EntryRulesObject::Trailing value
  };
  using Flags = std::function<unsigned(const std::string& key)>;
  using Downloads = std::function<TileDownload(const std::string& key)>;

  // What every tile derives from the page rather than from its entry.
  struct TileContext {
    bool remote = false;        // the source is a paired peer
    bool writableHere = false;  // inside a root and the source may be written
    bool selectionMode = false;
    QString languageTag = QStringLiteral("en");
    bool rightToLeft = false;
    bool operator==(const TileContext&) const = default;
  };

  BrowserEntriesModel(const EntryOrder& order, Flags flags, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // A new listing or order: every row replaced.
  void replaceRows(const Entries& entries, const std::vector<EntryIndex>& rows);
  // A new listing of the same folder in the same order: rows whose keys stay keep their
  // place (and their delegates) and are told their data may have changed; the others are
  // removed and inserted in runs.
  void updateRows(const Entries& entries, const std::vector<EntryIndex>& rows);
  // The same listing and order with another filter: rows added and removed where they differ.
  void refilterRows(const std::vector<EntryIndex>& rows);
  // The keys that carry flags now (selection, focus, markers), each with its flags: rows whose
  // flags differ from the last call are told, each for the roles that changed only.
  using FlaggedKeys = std::unordered_map<std::string, unsigned>;
  void flagsChanged(FlaggedKeys flagged);

  // Where the rows read their downloads' state; tell `downloadChanged` when one changes.
  void setDownloads(Downloads downloads);
  void downloadChanged(const std::string& key);
  // The rows whose roles follow from what changed are told.
  void setTileContext(const TileContext& context);

  // The entry menu's items for the row of `key` with its download in `downloadStatus` (its
  // role's value), as EntryRulesObject::Menu values.
  Q_INVOKABLE QVariantList menuActionsOf(const QString& key, int downloadStatus) const;

  EntryIndex indexAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The row of the entry with `key`, or -1 when it is not shown.
  int rowOfKey(const std::string& key) const;
  // The row of the entry with that download key; -1 when it is not shown.
  Q_INVOKABLE int rowOf(const QString& key) const { return rowOfKey(key.toStdString()); }
  std::size_t resets() const { return resets_; }

 private:
  const EntryOrder& order_;
  Flags flags_;
  Entries entries_;
  std::vector<EntryIndex> rows_;
  // While a diff runs, rows are built_ followed by the rest of rows_ from rest_.
  std::vector<EntryIndex> built_;
  std::size_t rest_ = 0;
  bool diffing_ = false;
  std::size_t resets_ = 0;
  FlaggedKeys flagged_;
  Downloads downloads_;
  TileContext context_;

  EntryIndex rowAt(std::size_t row) const;
  TileDownload downloadOf(const FileEntryDto& entry) const;
  void announceAll(const QList<int>& roles);
};

}  // namespace qv::screens
