// The breadcrumb model over the page's moves in its location stack: each move changes only
// the rows it should (cut from the end, appended, the kept rows' title or current flag),
// never by a reset, so the view keeps the crumbs it has made.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <functional>
#include <memory>
#include <stdexcept>

#include "screens/browser/tests/support/browser_fixture.hpp"

namespace qv::screens::testing {
namespace {

using Role = BreadcrumbModel::Role;

// Records what the breadcrumb model signals as short text lines, so a test can compare both the
// resulting rows and the exact way they came about.
class BreadcrumbModelTest : public BrowserFixture {
 protected:
  BreadcrumbModelTest() {
    // The hook is set before any test calls open, because the signals sent while the page starts
    // are part of what is expected.
    made = [this] { watch(page->breadcrumbModel()); };
  }

  // The model's signals in order, one short line each.
  void watch(BreadcrumbModel* model) {
    // In Fatal mode the tester aborts the run as soon as the model breaks the item model contract,
    // for example with a row count that doesn't fit the rows it announced.
    tester = std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Rows 1 to 2 read "1-2" and a single row reads "1". The handlers capture this helper by value
    // because they outlive this call.
    auto rows = [](int first, int last) {
      return first == last ? std::to_string(first)
                           : std::to_string(first) + "-" + std::to_string(last);
    };
    QObject::connect(model, &QAbstractItemModel::rowsRemoved,
                     [this, rows](const QModelIndex&, int first, int last) {
                       events.push_back("removed " + rows(first, last));
                     });
    QObject::connect(model, &QAbstractItemModel::rowsInserted,
                     [this, rows](const QModelIndex&, int first, int last) {
                       events.push_back("inserted " + rows(first, last));
                     });
    QObject::connect(
        model, &QAbstractItemModel::dataChanged,
        [this, rows](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
          std::string line = "changed " + rows(from.row(), to.row());
          // Only the roles named in the signal are written down, so a title change and a change of
          // the current flag can be told apart.
          if (roles.contains(Role::TitleRole)) line += " title";
          // As the view reads it when told.
          if (roles.contains(Role::CurrentRole))
            line += from.data(Role::CurrentRole).toBool() ? " current" : " not current";
          events.push_back(line);
        });
    // No test expects a move or a reset; recording them makes either one fail the comparison of
    // events.
    QObject::connect(model, &QAbstractItemModel::rowsMoved, [this] { events.push_back("moved"); });
    QObject::connect(model, &QAbstractItemModel::modelReset, [this] { events.push_back("reset"); });
  }
  // Each row's title, the current one marked with '*'.
  std::vector<std::string> rows() const {
    // Reads through the model's roles, as a view would, and not from the page's own breadcrumb.
    auto* model = page->breadcrumbModel();
    std::vector<std::string> out;
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex at = model->index(row);
      out.push_back(model->data(at, Role::TitleRole).toString().toStdString() +
                    (model->data(at, Role::CurrentRole).toBool() ? "*" : ""));
    }
    return out;
  }
  // Opens the visible folder of that name and answers its listing.
  void openAndList(const std::string& name, std::vector<FileEntryDto> entries) {
    // The count before the click is also the index of the request the click will cause: with 3
    // requests made so far, it waits for a count of 4 and answers number 3.
    const std::size_t asked = source->requestCount();
    openRow(name);
    untilRequests(asked + 1);
    answer(asked, std::move(entries));
  }

  std::unique_ptr<QAbstractItemModelTester> tester;
  std::vector<std::string> events;
};

TEST_F(BreadcrumbModelTest, EachMoveInTheStackChangesOnlyItsRows) {
  open({root("r", "Share"), root("s", "Photos")});
  // The device's name arrives once the page has started: the only level is retitled.
  EXPECT_EQ(rows(), std::vector<std::string>{"Desk*"});
  // The event is there although the test has done nothing but open the page, and it is a title
  // change only: the row is neither replaced nor flagged anew.
  EXPECT_EQ(events, std::vector<std::string>{"changed 0 title"});

  struct Move {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> rows;
    std::vector<std::string> events;
  };
  // The moves run in this order on one page, each starting from the rows the one before it left,
  // so adding, dropping or swapping an entry changes what the later ones must expect. Events are
  // listed in signal order: rows are inserted or removed first, then the flag of the kept row
  // changes. Going to level 0 from three rows is a single removal of 1-2, not two.
  const std::vector<Move> moves{
      {"open a root",
       [&] {
         // Both folders must be in this listing, since later moves open "a" and "b" from it.
         openAndList("Share", {folder("r", "a"), folder("r", "b")});
       },
       {"Desk", "Share*"},
       {"inserted 1", "changed 0 not current"}},
      {"open a folder",
       [&] { openAndList("a", {file("r", "a/x.txt")}); },
       {"Desk", "Share", "a*"},
       {"inserted 2", "changed 1 not current"}},
      {"go up",
       [&] { EXPECT_TRUE(page->goUp()); },
       {"Desk", "Share*"},
       {"removed 2", "changed 1 current"}},
      {"an opening that fails",
       [&] {
         const std::size_t asked = source->requestCount();
         openRow("b");
         untilRequests(asked + 1);
         // The folder never becomes a level, so the crumbs must stay as they were without any
         // signal.
         source->fail(asked, std::make_exception_ptr(std::runtime_error("connection reset")));
         settle();
       },
       {"Desk", "Share*"},
       {}},
      {"open a sibling at the same depth",
       [&] { openAndList("b", {}); },
       {"Desk", "Share", "b*"},
       {"inserted 2", "changed 1 not current"}},
      {"go to level 0",
       [&] { page->goToLevel(0); },
       {"Desk*"},
       {"removed 1-2", "changed 0 current"}},
      {"reload",
       [&] {
         const std::size_t asked = source->requestCount();
         page->reload();
         untilRequests(asked + 1);
         // At level 0 the reload asks for the roots again. The same two come back, so no crumb may
         // change.
         source->answerRoots(asked, {{root("r", "Share"), root("s", "Photos")}, true, true});
         settle();
       },
       {"Desk*"},
       {}},
      {"the current level pressed", [&] { page->goToLevel(0); }, {"Desk*"}, {}},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(move.name);
    // Cleared before the move, so that each comparison sees the signals of that move alone.
    events.clear();
    move.act();
    EXPECT_EQ(rows(), move.rows);
    EXPECT_EQ(events, move.events);
    // The page's own list of levels and the model must agree in length after every move, including
    // those that signal nothing.
    EXPECT_EQ(static_cast<int>(page->breadcrumb().size()), page->breadcrumbModel()->rowCount());
  }
}

TEST_F(BreadcrumbModelTest, AFolderOpenedAtOnceHasEveryLevelOnTheWayAndGoingUpCutsOne) {
  // Starting inside root "s" at "2024/trip" gives four rows at once: the device, the root and one
  // for each part of the path.
  open({root("r", "Share"), root("s", "Photos")}, DeviceType::windows, "s", "2024/trip");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Desk", "Photos", "2024", "trip*"}));
  // Drops the signals from opening the page; only those of going up are compared here.
  events.clear();
  EXPECT_TRUE(page->goUp());
  EXPECT_EQ(rows(), (std::vector<std::string>{"Desk", "Photos", "2024*"}));
  EXPECT_EQ(events, (std::vector<std::string>{"removed 3", "changed 2 current"}));
}

}  // namespace
}  // namespace qv::screens::testing
