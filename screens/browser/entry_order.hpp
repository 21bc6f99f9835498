#pragma once
// The order in which the browser shows one listing: folders first, then the chosen field in
// the chosen direction with the name as tie-break, filtered by the search query. Everything
// works on indices into the listing, which is never copied: a listing of tens of thousands
// of entries is lower-cased and keyed once, sorted once per sort choice, and each keystroke
// of a search only scans the lower-cased names.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/enums.hpp"
#include "records/file_api_records.hpp"

namespace qv::screens {

// The sort menu's fields, in its order (records' `SortField`: name, modified, size, type).
using qv::SortField;
inline constexpr int kSortFieldCount = static_cast<int>(enumCount<SortField>());

using Entries = std::shared_ptr<const std::vector<FileEntryDto>>;
using EntryIndex = std::uint32_t;

// The query of a search text: trimmed and lower-cased.
QString searchQuery(const QString& text);

// Negative when `a` comes before `b` in ascending order (folders first in both directions is
// applied by the caller). Absent sizes and dates count as -1.
int compareByField(const FileEntryDto& a, const FileEntryDto& b, SortField field);

class EntryOrder {
 public:
  // The visible entries of `entries` as indices, cached by the identity of the list and the
  // three other inputs: calling it again with the same inputs does no work.
  const std::vector<EntryIndex>& visible(const Entries& entries, const QString& query,
                                         SortField field, bool ascending);

  // For the list last passed to `visible`: the entry with `key` (a download key), or -1.
  std::int64_t indexOfKey(std::string_view key) const;
  std::string keyAt(EntryIndex index) const;
  // Position of an entry in the order of all entries (before filtering), for row diffs.
  std::uint32_t rankOf(EntryIndex index) const { return rank_[index]; }
  // Position of an entry among the visible ones, or -1; built on first use after a change.
  std::int64_t visiblePosition(EntryIndex index);

 private:
  void indexListing(const Entries& entries);
  void sortListing(SortField field, bool ascending);

  // The root and path of an entry, viewed in the (immutable, kept) listing.
  using KeyView = std::pair<std::string_view, std::string_view>;
  struct KeyHash {
    std::size_t operator()(const KeyView& key) const;
  };
  QStringView lowerName(EntryIndex index) const {
    return QStringView(lowerNames_)
        .mid(lowerStarts_[index], lowerStarts_[index + 1] - lowerStarts_[index]);
  }

  Entries entries_;
  // All lower-cased names in one buffer: one allocation instead of one per entry.
  QString lowerNames_;
  std::vector<std::uint32_t> lowerStarts_;
  std::unordered_map<KeyView, EntryIndex, KeyHash> byKey_;

  bool sorted_ = false;
  SortField field_ = SortField::name;
  bool ascending_ = true;
  std::vector<EntryIndex> sortedAll_;
  std::vector<std::uint32_t> rank_;

  bool filtered_ = false;
  QString query_;
  std::vector<EntryIndex> visible_;
  std::vector<std::int32_t> visiblePos_;  // empty until asked
};

}  // namespace qv::screens
