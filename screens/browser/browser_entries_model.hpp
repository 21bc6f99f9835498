#pragma once
// The visible entries as the page's list or grid reads them: rows are indices into the
// current listing, so a view builds only the rows it shows and nothing copies entries. A
// new listing or sort order replaces the rows; a change of the search adds and removes rows
// in runs; selection, focus and markers change only the flags of the rows they touch.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "screens/browser/entry_order.hpp"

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
  };
  using Flags = std::function<unsigned(const std::string& key)>;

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

  EntryIndex indexAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The row of the entry with `key`, or -1 when it is not shown.
  int rowOfKey(const std::string& key) const;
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

  EntryIndex rowAt(std::size_t row) const;
};

}  // namespace qv::screens
