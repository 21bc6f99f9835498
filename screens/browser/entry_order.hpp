#pragma once
// The order in which the browser shows one listing: folders first, then the chosen field in
// the chosen direction with the name as tie-break, filtered by the search query. Everything
// works on indices into the listing, which is never copied: a listing of tens of thousands
// of entries is lower-cased and keyed once, sorted once per sort choice, and each keystroke
// of a search only scans the lower-cased names.

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/file_api_records.hpp"

namespace qv::screens {

// In the sort menu's order.
enum class SortField { name, modified, size, type };
inline constexpr int kSortFieldCount = 4;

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
  std::int64_t indexOfKey(const std::string& key) const;
  const std::string& keyAt(EntryIndex index) const { return keys_[index]; }
  // Position of an entry in the order of all entries (before filtering), for row diffs.
  std::uint32_t rankOf(EntryIndex index) const { return rank_[index]; }
  // Position of an entry among the visible ones, or -1; built on first use after a change.
  std::int64_t visiblePosition(EntryIndex index);

 private:
  void indexListing(const Entries& entries);
  void sortListing(SortField field, bool ascending);

  Entries entries_;
  std::vector<QString> lowerNames_;
  std::vector<std::string> keys_;
  std::unordered_map<std::string_view, EntryIndex> byKey_;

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
