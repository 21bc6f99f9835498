// Order and search of a listing, the rows of the entries model as the search changes, and
// the layout arithmetic of keyboard steps and reveals.

#include "screens/browser/entry_order.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <random>

#include "screens/browser/browser_entries_model.hpp"
#include "screens/browser/browser_metrics.hpp"
#include "screens/browser/tests/support/browser_fixture.hpp"

namespace qv::screens::testing {
namespace {

// A folder ignores the size passed in.
FileEntryDto entry(std::string name, bool isFolder, std::optional<std::int64_t> size,
                   std::optional<std::int64_t> modified) {
  if (isFolder) {
    FileEntryDto f = folder("r", name);
    f.modifiedMs = modified;
    return f;
  }
  return file("r", std::move(name), size, modified);
}

// The rows are indexes into the listing, not entries, so they must be read with the same listing
// they were computed from.
std::vector<std::string> names(const Entries& entries, const std::vector<EntryIndex>& rows) {
  std::vector<std::string> out;
  for (auto i : rows) out.push_back((*entries)[i].name);
  return out;
}

TEST(EntryOrderTest, FoldersFirstThenTheFieldInItsDirectionWithTheNameAsTieBreak) {
  const Entries entries = std::make_shared<const std::vector<FileEntryDto>>(std::vector{
      entry("beta.txt", false, 30, 300),
      entry("Zeta", true, std::nullopt, 100),
      entry("alpha.md", false, 30, std::nullopt),
      entry("gamma.txt", false, std::nullopt, 200),
      entry("apple", true, std::nullopt, std::nullopt),
      entry("Delta.md", false, 10, 100),
  });
  // Descending reverses the order inside the folders and inside the files, but the folders stay in
  // front. By date ascending the files run alpha.md (-1), Delta.md (100), gamma.txt (200),
  // beta.txt (300).
  struct Case {
    SortField field;
    bool ascending;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases{
      {SortField::name, true, {"apple", "Zeta", "alpha.md", "beta.txt", "Delta.md", "gamma.txt"}},
      {SortField::name, false, {"Zeta", "apple", "gamma.txt", "Delta.md", "beta.txt", "alpha.md"}},
      // A missing date counts as -1: first ascending, last descending.
      {SortField::modified,
       true,
       {"apple", "Zeta", "alpha.md", "Delta.md", "gamma.txt", "beta.txt"}},
      {SortField::modified,
       false,
       {"Zeta", "apple", "beta.txt", "gamma.txt", "Delta.md", "alpha.md"}},
      // Folders have no size: they keep the name order; equal sizes go by name both ways.
      {SortField::size, true, {"apple", "Zeta", "gamma.txt", "Delta.md", "alpha.md", "beta.txt"}},
      {SortField::size, false, {"Zeta", "apple", "beta.txt", "alpha.md", "Delta.md", "gamma.txt"}},
      {SortField::type, true, {"apple", "Zeta", "alpha.md", "Delta.md", "beta.txt", "gamma.txt"}},
      {SortField::type, false, {"Zeta", "apple", "gamma.txt", "beta.txt", "Delta.md", "alpha.md"}},
  };
  // One instance serves all the cases on the same listing, so a change of field or direction alone
  // must give a new order, not the cached one.
  EntryOrder order;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.field)) + (c.ascending ? " up" : " down"));
    EXPECT_EQ(names(entries, order.visible(entries, {}, c.field, c.ascending)), c.order);
  }
}

TEST(EntryOrderTest, NamesCompareByCodeUnitsWithoutLocaleOrNumbers) {
  const Entries entries = std::make_shared<const std::vector<FileEntryDto>>(std::vector{
      entry("file10", false, 1, 1), entry("file9", false, 1, 1), entry("Émile", false, 1, 1),
      entry("zoo", false, 1, 1), entry("_x", false, 1, 1)});
  EntryOrder order;
  // Names compare in lower case: "_" (0x5F) comes before "f" (0x66), "1" before "9" puts file10
  // ahead of file9, and "é" (0xE9) lies beyond "z".
  EXPECT_EQ(names(entries, order.visible(entries, {}, SortField::name, true)),
            (std::vector<std::string>{"_x", "file10", "file9", "zoo", "Émile"}));
}

TEST(EntryOrderTest, TheSearchMatchesTrimmedLowerCasedNamesOnlyAndFollowsANewListing) {
  auto listing = [](std::vector<FileEntryDto> list) {
    return std::make_shared<const std::vector<FileEntryDto>>(std::move(list));
  };
  // Only the last part of a path is the name. "readme-dir/other.txt" has the query in its
  // directory alone, so it must not be found.
  const Entries entries = listing({file("r", "readme.txt"), file("r", "docs/MY-README"),
                                   file("r", "readme-dir/other.txt"), folder("r", "ReadMeFolder")});
  EntryOrder order;
  const QString query = searchQuery("  ReadMe ");
  EXPECT_EQ(query, "readme");
  EXPECT_EQ(names(entries, order.visible(entries, query, SortField::name, true)),
            (std::vector<std::string>{"ReadMeFolder", "MY-README", "readme.txt"}));
  EXPECT_TRUE(order.visible(entries, "nomatch", SortField::name, true).empty());
  // The lookup covers the whole listing, not the visible rows: the search just before matched
  // nothing, yet the key is still found at its place in the listing.
  EXPECT_EQ(order.indexOfKey(std::string("r") + '\0' + "docs/MY-README"), 1);

  // A reload is a new list, even with the same length: the cache must not answer for it.
  const Entries reloaded =
      listing({file("r", "a-readme"), file("r", "b"), file("r", "c"), file("r", "d")});
  EXPECT_EQ(names(reloaded, order.visible(reloaded, query, SortField::name, true)),
            std::vector<std::string>{"a-readme"});
  // The key lookup follows the listing last given to visible(), so a key of the old one is gone.
  EXPECT_EQ(order.indexOfKey(std::string("r") + '\0' + "docs/MY-README"), -1);
  EXPECT_TRUE(order.visible(nullptr, {}, SortField::name, true).empty());

  // Names outside ASCII are lowered as well, and a listing already in order stays in it.
  const Entries accented = listing({folder("r", "ÉCOLE"), file("r", "Café.TXT"), file("r", "cafe")});
  EXPECT_EQ(names(accented, order.visible(accented, searchQuery("ÉCOLE"), SortField::name, true)),
            std::vector<std::string>{"ÉCOLE"});
  EXPECT_EQ(names(accented, order.visible(accented, "café", SortField::name, true)),
            std::vector<std::string>{"Café.TXT"});
  // The folder leads although "é" sorts after "c". Among the files the fourth letter decides: "e"
  // (0x65) comes before "é" (0xE9), the reverse of the order given.
  EXPECT_EQ(names(accented, order.visible(accented, {}, SortField::name, true)),
            (std::vector<std::string>{"ÉCOLE", "cafe", "Café.TXT"}));
}

TEST(EntriesModelTest, SearchChangesMoveRowsInRunsAndKeepTheModelConsistent) {
  shell::testing::qtApp();
  std::vector<FileEntryDto> list;
  // The fixed seed gives the same names on every run. The "-i" suffix keeps them, and so the entry
  // keys, unique when a random number repeats.
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) {
    list.push_back(file("r", "n" + std::to_string(random() % 1000) + "-" + std::to_string(i)));
  }
  const Entries entries = std::make_shared<const std::vector<FileEntryDto>>(std::move(list));
  EntryOrder order;
  BrowserEntriesModel model(order, [](const std::string&) { return 0u; });
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The first fill happens before the counters are connected, so its rows are not counted.
  model.replaceRows(entries, order.visible(entries, {}, SortField::name, true));
  int inserted = 0, removed = 0;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });

  int diffed = 0;
  // The steps narrow the search, widen it again and clear it, which covers removals and
  // insertions. "-3" and "7" can match in the middle of a name, so their rows lie scattered over
  // the sorted list.
  for (const char* query : {"n1", "n12", "n1", "", "-3", "7", "n9", ""}) {
    SCOPED_TRACE(query);
    const auto before = model.rowCount();
    const auto resets = model.resets();
    inserted = removed = 0;
    const auto& rows = order.visible(entries, query, SortField::name, true);
    model.refilterRows(rows);
    ASSERT_EQ(model.rowCount(), static_cast<int>(rows.size()));
    // The right number of rows is not enough: each row must also point at the same listing index
    // as a freshly computed order.
    for (int r = 0; r < model.rowCount(); ++r) ASSERT_EQ(model.indexAt(r), rows[r]);
    // A reset replaces the rows without insert or remove signals, so the sum of old rows plus
    // inserted minus removed holds only for a step without one.
    if (model.resets() == resets) {
      ++diffed;
      EXPECT_EQ(before + inserted - removed, model.rowCount());
    }
  }
  // Of the eight queries at most two may fall back to a reset.
  EXPECT_GE(diffed, 6);  // only changes of many scattered runs replace every row
}

TEST(BrowserMetricsTest, GridColumnsPageStepsEstimatesAndDurations) {
  EXPECT_EQ(gridColumnCount({1000, 0, 0}), 4);  // floor(1091 / 220)
  EXPECT_EQ(gridColumnCount({300, 0, 0}), 2);
  EXPECT_EQ(gridColumnCount({1000, 40, 40}), 4);
  // Wide insets cost a column: 40 on each side still leaves room for 4, 150 on each side only for
  // 3.
  EXPECT_EQ(gridColumnCount({1000, 150, 150}), 3);
  EXPECT_EQ(gridColumnCount({1000, 0, 0}, 0), 5);  // phones have no side margin

  // A page is the number of whole rows that fit, times the columns in a grid: 480 gives 10 list
  // rows, 400 gives 2 grid rows of 4. A view too low for one row still moves by one, and with no
  // known height the step is 8 list rows or 3 grid rows.
  EXPECT_EQ(pageStep(false, 4, 480), 10);
  EXPECT_EQ(pageStep(true, 4, 400), 8);
  EXPECT_EQ(pageStep(false, 4, 20), 1);
  EXPECT_EQ(pageStep(true, 3, 20), 3);
  EXPECT_EQ(pageStep(false, 4, std::nullopt), 8);
  EXPECT_EQ(pageStep(true, 4, std::nullopt), 12);

  // A single entry, an empty list and a list that cannot scroll all give the top. The first two
  // would otherwise divide by zero or less, since the estimate divides by the last row's index.
  EXPECT_EQ(estimatedRevealOffset(0, 1, 500, false, 2), 0);
  EXPECT_EQ(estimatedRevealOffset(3, 0, 500, false, 2), 0);
  EXPECT_EQ(estimatedRevealOffset(3, 10, 0, false, 2), 0);
  // The offset is the extent times the row over the last row: 900 x 3 / 9 = 300. In a grid of 3
  // columns entry 7 is in row 2 and ten entries fill 4 rows, so 900 x 2 / 3 = 600.
  EXPECT_DOUBLE_EQ(estimatedRevealOffset(3, 10, 900, false, 2), 300);
  EXPECT_DOUBLE_EQ(estimatedRevealOffset(7, 10, 900, true, 3), 600);  // row 2 of rows 0 to 3
  EXPECT_DOUBLE_EQ(estimatedRevealOffset(1, 2, 900, true, 3), 0);     // one row

  EXPECT_EQ(revealDurationMs(0, 600), 350);
  // The direction does not count: one viewport of distance adds 140 to the base of 350 either way.
  EXPECT_EQ(revealDurationMs(-600, 600), 490);
  EXPECT_EQ(revealDurationMs(3000, 600), 900);  // 350 + 140 x 5 = 1050, clamped
  // Dividing by 0.5 itself would count two viewports and give 630.
  EXPECT_EQ(revealDurationMs(1, 0.5), 490);     // a viewport below 1 counts as 1
  // Without a viewport height the distance cannot be scaled, so even a long way takes the base
  // time.
  EXPECT_EQ(revealDurationMs(5000, std::nullopt), 350);
}

}  // namespace
}  // namespace qv::screens::testing
