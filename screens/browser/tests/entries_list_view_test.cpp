// The entries model under a real Qt Quick ListView: a listing of 100,000 entries builds only
// the rows on screen, and a search removes rows from the view without rebuilding it.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "screens/browser/tests/support/browser_fixture.hpp"

namespace qv::screens::testing {
namespace {

constexpr int kEntries = 100000;
constexpr int kViewHeight = 480;
constexpr int kRowHeight = 48;

class EntriesListViewTest : public BrowserFixture {};

TEST_F(EntriesListViewTest, OnlyTheRowsOnScreenAreBuiltAndTheSearchMovesRows) {
  open({root("r", "Share")});
  untilRequests(1);
  std::vector<FileEntryDto> entries;
  entries.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) entries.push_back(file("r", "file-" + std::to_string(i)));
  answer(0, std::move(entries));

  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(import QtQuick
    Window {
      id: root
      required property var entries
      property int built: 0
      property alias count: list.count
      width: 300; height: 480; visible: true
      ListView {
        id: list
        anchors.fill: parent
        model: root.entries
        delegate: Text {
          required property string name
          height: 48; width: 300; text: name; textFormat: Text.PlainText
          Component.onCompleted: root.built++
        }
      }
    })",
                    QUrl());
  std::unique_ptr<QObject> window(component.createWithInitialProperties(
      {{"entries", QVariant::fromValue<QObject*>(page->entries())}}));
  ASSERT_TRUE(window) << component.errorString().toStdString();
  ASSERT_TRUE(shell::testing::waitUntil([&] { return window->property("built").toInt() > 0; }));
  EXPECT_EQ(window->property("count").toInt(), kEntries);
  // The rows on screen plus what the view keeps ready beyond them, nowhere near all.
  EXPECT_LE(window->property("built").toInt(), 4 * kViewHeight / kRowHeight);

  page->openSearch("file-9999");
  ASSERT_TRUE(shell::testing::waitUntil([&] { return window->property("count").toInt() == 11; }));
  EXPECT_EQ(page->entries()->resets(), 1u);  // only the listing's arrival replaced all rows
}

}  // namespace
}  // namespace qv::screens::testing
