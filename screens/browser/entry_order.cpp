#include "screens/browser/entry_order.hpp"

#include <algorithm>
#include <numeric>

#include "client/download_cache.hpp"

namespace qv::screens {
namespace {

constexpr std::int64_t kMissingNumber = -1;

int threeWay(std::int64_t a, std::int64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int compareText(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool isFolder(const FileEntryDto& entry) {
  return entry.kind == FileEntryKind::directory;
}

}  // namespace

QString searchQuery(const QString& text) {
  return text.trimmed().toLower();
}

int compareByField(const FileEntryDto& a, const FileEntryDto& b, SortField field) {
  switch (field) {
    case SortField::name:
      return 0;  // the name tie-break decides
    case SortField::modified:
      return threeWay(a.modifiedMs.value_or(kMissingNumber), b.modifiedMs.value_or(kMissingNumber));
    case SortField::size:
      return threeWay(a.sizeBytes.value_or(kMissingNumber), b.sizeBytes.value_or(kMissingNumber));
    case SortField::type:
      return compareText(a.extension, b.extension);
  }
  return 0;
}

void EntryOrder::indexListing(const Entries& entries) {
  entries_ = entries;
  const auto& list = *entries_;
  lowerNames_.clear();
  keys_.clear();
  byKey_.clear();
  lowerNames_.reserve(list.size());
  keys_.reserve(list.size());
  for (const auto& entry : list) {
    lowerNames_.push_back(QString::fromStdString(entry.name).toLower());
    keys_.push_back(downloadKey(entry));
  }
  byKey_.reserve(list.size());
  for (EntryIndex i = 0; i < keys_.size(); ++i) byKey_.emplace(keys_[i], i);
  sorted_ = false;
  filtered_ = false;
}

void EntryOrder::sortListing(SortField field, bool ascending) {
  const auto& list = *entries_;
  sortedAll_.resize(list.size());
  std::iota(sortedAll_.begin(), sortedAll_.end(), EntryIndex{0});
  // QString compares UTF-16 code units, as the names' order asks; the index keeps entries
  // with equal names in a fixed order so that row diffs stay exact.
  std::sort(sortedAll_.begin(), sortedAll_.end(), [&](EntryIndex ia, EntryIndex ib) {
    const auto& a = list[ia];
    const auto& b = list[ib];
    const bool folderA = isFolder(a);
    if (folderA != isFolder(b)) return folderA;
    int c = compareByField(a, b, field);
    if (c == 0) c = QString::compare(lowerNames_[ia], lowerNames_[ib], Qt::CaseSensitive);
    if (c != 0) return ascending ? c < 0 : c > 0;
    return ia < ib;
  });
  rank_.resize(list.size());
  for (std::uint32_t r = 0; r < sortedAll_.size(); ++r) rank_[sortedAll_[r]] = r;
  sorted_ = true;
  field_ = field;
  ascending_ = ascending;
  filtered_ = false;
}

const std::vector<EntryIndex>& EntryOrder::visible(const Entries& entries, const QString& query,
                                                   SortField field, bool ascending) {
  static const Entries kNone = std::make_shared<const std::vector<FileEntryDto>>();
  const Entries& list = entries ? entries : kNone;
  if (list != entries_) indexListing(list);
  if (!sorted_ || field != field_ || ascending != ascending_) sortListing(field, ascending);
  if (filtered_ && query == query_) return visible_;

  visible_.clear();
  visiblePos_.clear();
  if (query.isEmpty()) {
    visible_ = sortedAll_;
  } else {
    for (EntryIndex i : sortedAll_) {
      if (lowerNames_[i].contains(query, Qt::CaseSensitive)) visible_.push_back(i);
    }
  }
  query_ = query;
  filtered_ = true;
  return visible_;
}

std::int64_t EntryOrder::indexOfKey(const std::string& key) const {
  auto it = byKey_.find(key);
  return it == byKey_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

std::int64_t EntryOrder::visiblePosition(EntryIndex index) {
  if (visiblePos_.empty() && !keys_.empty()) {
    visiblePos_.assign(keys_.size(), -1);
    for (std::size_t p = 0; p < visible_.size(); ++p) {
      visiblePos_[visible_[p]] = static_cast<std::int32_t>(p);
    }
  }
  return index < visiblePos_.size() ? visiblePos_[index] : -1;
}

}  // namespace qv::screens
