/*
 * Works out which entries of a listing are shown and in what order, in three cached stages: index,
 * sort, filter. `visible` drives them and reruns a stage only when its input changed; each stage
 * marks the later ones stale. Rows are passed around as indexes into the listing, whose shared
 * pointer is kept here. The lookups by key and by position answer for the listing and query of the
 * last `visible` call.
 */
#include "screens/browser/entry_order.hpp"

#include <QStringMatcher>
#include <algorithm>
#include <numeric>

#include "client/download_cache.hpp"

namespace qv::screens {
namespace {

// Below zero, so with ascending order a file of unknown size comes before one of 0 bytes.
constexpr std::int64_t kMissingNumber = -1;

int threeWay(std::int64_t a, std::int64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int compareText(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Appends `name` in lower case. Most names are ASCII: those are lowered in place, without the
// temporary strings of the general case.
void appendLowerName(QString& out, const std::string& name) {
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    out += QString::fromStdString(name).toLower();
    return;
  }
  const qsizetype start = out.size();
  out.append(QLatin1StringView(name.data(), static_cast<qsizetype>(name.size())));
  QChar* lowered = out.data() + start;
  for (qsizetype i = 0, n = static_cast<qsizetype>(name.size()); i < n; ++i) {
    const char16_t c = lowered[i].unicode();
    if (c >= u'A' && c <= u'Z') lowered[i] = QChar(c + (u'a' - u'A'));
  }
}

}  // namespace

// Names are stored in lower case and matched case-sensitively, so a query has to pass through here
// first.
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

// The root's hash is mixed in unevenly: a plain xor would give ("a", "b") and ("b", "a") the same
// value.
std::size_t EntryOrder::KeyHash::operator()(const KeyView& key) const {
  const std::size_t root = std::hash<std::string_view>()(key.first);
  return root ^ (std::hash<std::string_view>()(key.second) + 0x9e3779b97f4a7c15ULL + (root << 6) +
                 (root >> 2));
}

void EntryOrder::indexListing(const Entries& entries) {
  // Keeps the listing alive, which the string views in `byKey_` need since they point into its
  // entries.
  entries_ = entries;
  const auto& list = *entries_;
  lowerNames_.clear();
  lowerStarts_.clear();
  byKey_.clear();
  // One more offset than there are names, so name i runs from start i to start i + 1. "Ab" and "c"
  // become "abc" with the starts 0, 2, 3.
  lowerStarts_.reserve(list.size() + 1);
  lowerStarts_.push_back(0);
  std::size_t bytes = 0;
  for (const auto& entry : list) bytes += entry.name.size();
  lowerNames_.reserve(static_cast<qsizetype>(bytes));  // never fewer UTF-8 bytes than UTF-16 units
  for (const auto& entry : list) {
    appendLowerName(lowerNames_, entry.name);
    lowerStarts_.push_back(static_cast<std::uint32_t>(lowerNames_.size()));
  }
  lowerNames_.squeeze();
  byKey_.reserve(list.size());
  for (EntryIndex i = 0; i < list.size(); ++i) {
    // With a duplicate key the first entry wins, as `emplace` leaves an existing one alone.
    byKey_.emplace(KeyView(list[i].rootId, list[i].relativePath), i);
  }
  sorted_ = false;
  filtered_ = false;
}

void EntryOrder::sortListing(SortField field, bool ascending) {
  const auto& list = *entries_;
  sortedAll_.resize(list.size());
  std::iota(sortedAll_.begin(), sortedAll_.end(), EntryIndex{0});
  // QString compares UTF-16 code units, as the names' order asks; the index keeps entries
  // with equal names in a fixed order so that row diffs stay exact.
  const auto before = [&](EntryIndex ia, EntryIndex ib) {
    const auto& a = list[ia];
    const auto& b = list[ib];
    const bool folderA = isFolder(a);
    // Decided before the direction is looked at, so folders stay on top in descending order too.
    if (folderA != isFolder(b)) return folderA;
    int c = compareByField(a, b, field);
    if (c == 0) c = lowerName(ia).compare(lowerName(ib), Qt::CaseSensitive);
    // The direction turns the name tie-break as well: descending by size, "b" comes before "a"
    // when both hold 5 bytes.
    if (c != 0) return ascending ? c < 0 : c > 0;
    return ia < ib;
  };
  // A host lists folders first by name: a listing opened in that order needs only the look.
  if (!std::is_sorted(sortedAll_.begin(), sortedAll_.end(), before))
    std::sort(sortedAll_.begin(), sortedAll_.end(), before);
  rank_.resize(list.size());
  // The inverse of `sortedAll_`: an order of {2, 0, 1} gives the ranks {1, 2, 0}.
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
  // Compares pointers, not contents, so a changed listing must come as a new object. The static
  // empty list gives repeated null calls the same pointer and keeps the cache.
  if (list != entries_) indexListing(list);
  if (!sorted_ || field != field_ || ascending != ascending_) sortListing(field, ascending);
  if (filtered_ && query == query_) return visible_;

  // Positions belong to the old rows; empty means that `visiblePosition` builds them again when
  // asked.
  visiblePos_.clear();
  if (query.isEmpty()) {
    visible_ = sortedAll_;
  } else {
    // Typing one more character only narrows: every name that holds the longer query holds
    // the shorter one, so only the rows shown now need a look.
    const bool narrows = filtered_ && !query_.isEmpty() && query.contains(query_);
    // The old rows are swapped out so that `visible_` can be refilled while they are read. "re" to
    // "rep" scans only those rows; "re" to "ra" scans the whole sorted listing. Both sources are
    // in sorted order, so the result needs no sort.
    std::vector<EntryIndex> candidates;
    if (narrows) candidates.swap(visible_);
    const auto& from = narrows ? candidates : sortedAll_;
    visible_.clear();
    const QStringMatcher matcher(query, Qt::CaseSensitive);
    for (EntryIndex i : from) {
      if (matcher.indexIn(lowerName(i)) >= 0) visible_.push_back(i);
    }
  }
  query_ = query;
  filtered_ = true;
  return visible_;
}

std::int64_t EntryOrder::indexOfKey(std::string_view key) const {
  // Splits at the first NUL into root and path; a key without one matches nothing.
  const auto nul = key.find('\0');
  if (nul == std::string_view::npos) return -1;
  auto it = byKey_.find(KeyView(key.substr(0, nul), key.substr(nul + 1)));
  return it == byKey_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

// The index is not checked: a listing must have been indexed and must hold it.
std::string EntryOrder::keyAt(EntryIndex index) const {
  return downloadKey((*entries_)[index]);
}

std::int64_t EntryOrder::visiblePosition(EntryIndex index) {
  if (!entries_) return -1;
  // Built on the first question after a filter run. With four entries and the rows {3, 1} it
  // becomes {-1, 1, -1, 0}, where -1 marks a hidden entry; an index past the end gives -1 too.
  if (visiblePos_.empty() && !entries_->empty()) {
    visiblePos_.assign(entries_->size(), -1);
    for (std::size_t p = 0; p < visible_.size(); ++p) {
      visiblePos_[visible_[p]] = static_cast<std::int32_t>(p);
    }
  }
  return index < visiblePos_.size() ? visiblePos_[index] : -1;
}

}  // namespace qv::screens
