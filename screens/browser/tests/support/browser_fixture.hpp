/*
 * Lets a test drive a browser page step by step and see what it asked for and signalled. A test
 * sets the optional hooks, calls open(), waits for requests, answers them and then checks the page
 * or the recorded counters and lists. Work crosses between the app loop and the GUI thread, so
 * settle() has to run before results are compared; open(), answer() and untilIdle() already do
 * this. Delays pass through the fake clock and scrolling through the fake viewport, so neither
 * needs real time or a real list.
 */
#pragma once
// A browser page over the fake file source on a real app loop, with the Qt event loop of
// the test's GUI thread, a clock stepped by hand and a scripted entry list viewport.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/async/app_loop.hpp"
#include "records/testing/fake_ui_port.hpp"
#include "screens/browser/browser_actions.hpp"
#include "screens/browser/browser_controller.hpp"
#include "screens/browser/tests/support/fake_file_source.hpp"
#include "shell/qt_bridge.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::screens::testing {

// Timers fire only when the test advances the time.
class FakeClock : public BrowserClock {
 public:
  // Ids start at 1, so 0 is never handed out. The due time counts from the fake present, not from
  // real time.
  Id start(std::chrono::milliseconds delay, std::function<void()> fn) override {
    const Id id = ++next_;
    timers_.emplace(id, Timer{now_ + delay, std::move(fn)});
    return id;
  }
  // Stopping an id that has already fired or was never issued does nothing.
  void stop(Id id) override { timers_.erase(id); }
  // Runs every timer due within `by`, in order of due time.
  void advance(std::chrono::milliseconds by) {
    const auto until = now_ + by;
    // The search starts afresh after each callback, because a callback may start or stop timers.
    // One that starts a new 40 ms timer each time it runs fires at 40 and 80 within a single
    // advance of 100.
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // The strict comparison leaves equal due times to the lower id, so the timer started first
        // runs first.
        if (it->second.due <= until && (next == timers_.end() || it->second.due < next->second.due))
          next = it;
      }
      if (next == timers_.end()) break;
      // Time moves to the due moment before the callback runs, so a timer started inside it counts
      // from there; the maximum keeps time from going backwards.
      now_ = std::max(now_, next->second.due);
      // The function is moved out and its entry erased before the call, so it can safely touch the
      // timer map, and pending() no longer counts it.
      auto fn = std::move(next->second.fn);
      timers_.erase(next);
      fn();
    }
    now_ = until;
  }
  std::size_t pending() const { return timers_.size(); }

 private:
  struct Timer {
    std::chrono::milliseconds due;
    std::function<void()> fn;
  };
  std::chrono::milliseconds now_{0};
  Id next_ = 0;
  std::map<Id, Timer> timers_;
};

// The entry list as the reveal and the keyboard see it; a tile counts as built once the
// list's offset has come within `buildReach` of it.
class FakeViewport : public RevealViewport {
 public:
  bool scrollable = true;
  double at = 0;
  double extent = 10000;
  // Empty stands for a list without a known height; tileOffset() then counts it as 0.
  std::optional<double> height = 600;
  std::map<QString, double> tiles;  // key -> offset that puts the tile at the top
  double buildReach = 700;
  // When false, tileOffset() has no answer even for a tile that is built.
  bool enclosed = true;
  std::vector<double> jumps;
  std::vector<std::pair<double, int>> animations;
  std::vector<QString> ensured;

  bool hasScrollPosition() const override { return scrollable; }
  double offset() const override { return at; }
  double maxExtent() const override { return extent; }
  std::optional<double> viewportHeight() const override { return height; }
  // Worked out from the present offset, so scrolling away makes a tile unbuilt again. With a reach
  // of 700, a tile at 1500 is not built at offset 0 but is from 800 to 2200.
  bool tileBuilt(const QString& key) const override {
    auto it = tiles.find(key);
    return it != tiles.end() && std::abs(it->second - at) <= buildReach;
  }
  std::optional<double> tileOffset(const QString& key, double alignment) const override {
    if (!enclosed) return std::nullopt;
    // A tile at 1500 in a 600 high viewport with alignment 0.5 gives 1200. The result is not
    // limited to the extent, and a key missing from `tiles` throws.
    return tiles.at(key) - alignment * height.value_or(0);
  }
  void jumpTo(double offset) override {
    jumps.push_back(offset);
    at = offset;
  }
  // The animation ends at once: the offset has its final value when the call returns.
  void animateTo(double offset, int durationMs) override {
    animations.emplace_back(offset, durationMs);
    at = offset;
  }
  // Records the key and leaves the offset alone.
  void ensureVisible(const QString& key, double, int) override { ensured.push_back(key); }
};

// The name is the part after the last slash, or the whole path when there is none, because npos +
// 1 is 0. The extension follows the last dot: "a.tar.gz" gives "gz", and a name without a dot
// gives an empty one.
inline FileEntryDto file(std::string root, std::string path, std::optional<std::int64_t> size = 1,
                         std::optional<std::int64_t> modified = 1) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  return FileEntryDto(std::move(root), std::move(path), std::move(name), FileEntryKind::file, ext,
                      size, modified, std::nullopt);
}
inline FileEntryDto folder(std::string root, std::string path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  return FileEntryDto(std::move(root), std::move(path), std::move(name), FileEntryKind::directory,
                      "", std::nullopt, 1, std::nullopt);
}
inline FileRootDto root(std::string id, std::string name) {
  return {id, name, 5};
}

class BrowserFixture : public ::testing::Test {
 public:
  BrowserFixture() {
    shell::testing::qtApp();
    loop.start();
  }
  ~BrowserFixture() override {
    // The actions hold a reference to the page, so they go first. Posts still under way are then
    // let through while the loop runs, and the loop is joined before the members are destroyed.
    actions.reset();
    page.reset();
    settle();
    loop.stop();
    loop.join();
  }

  // Builds a new source, page and actions, and may be called again within a test. The hooks are
  // copied from the members here, so setting them afterwards does not reach this page.
  void open(std::vector<FileRootDto> roots, DeviceType type = DeviceType::windows,
            std::optional<std::string> initialRoot = std::nullopt, std::string initialPath = "",
            bool useTrash = true) {
    source = std::make_shared<FakeFileSource>(loop.executor(), type, "Desk");
    BrowserServices services;
    services.bridge = &bridge;
    services.ui = ui;
    services.openPath = openPath;
    services.revealPath = revealPath;
    services.retryDelay = retryDelay;
    services.opened = OpenedFileSource{source, std::move(roots), true, useTrash};
    services.initialRootId = std::move(initialRoot);
    services.initialPath = std::move(initialPath);
    services.clock = clock;
    services.makeDownloads = makeDownloads;
    services.showUploadPanel = showUploadPanel;
    // Copied before the original is moved into the page, so that page and actions work on the same
    // source and hooks.
    BrowserServices forActions = services;
    actions.reset();
    page = std::make_unique<BrowserController>(std::move(services));
    actions = std::make_unique<BrowserActions>(*page, forActions);
    QObject::connect(page.get(), &BrowserController::openRequested, actions.get(),
                     &BrowserActions::openEntryAction);
    page->setViewport(&viewport);
    page->setWindowMetrics(WindowMetrics{1000, 0, 0});
    QObject::connect(page.get(), &BrowserController::changed, [this] { ++rebuilds; });
    QObject::connect(page.get(), &BrowserController::popPage, [this] { ++pops; });
    QObject::connect(page.get(), &BrowserController::closeConfirmationRequested,
                     [this](bool mention) { questions.push_back(mention); });
    QObject::connect(page.get(), &BrowserController::errorSnackRequested,
                     [this](const QString& text) { snacks.push_back(text.toStdString()); });
    QObject::connect(page.get(), &BrowserController::infoSnackRequested,
                     [this](const QString& text) { infoSnacks.push_back(text.toStdString()); });
    if (made) made();
    settle();
  }

  // Lets the loop and the GUI thread pass every pending post back and forth.
  void settle() {
    // One round runs an empty task through the loop and then handles the waiting Qt events. A
    // reply that posts back to the other side needs a further round, hence several. The source is
    // null until open() is called, and the destructor settles in that case too.
    for (int i = 0; i < 6; ++i) {
      source ? source->onLoop([] {}) : void();
      QCoreApplication::processEvents();
    }
  }
  // Waits until every action the page started has ended.
  void untilIdle() {
    // A failed assertion in a helper leaves the helper but not the test that called it.
    ASSERT_TRUE(shell::testing::waitUntil([&] {
      settle();
      return !actions->busy();
    }));
    settle();
  }
  // Waits until the page has asked the source `count` times.
  void untilRequests(std::size_t count) {
    // The count covers the source made by the latest open(), and more requests than asked for also
    // satisfy it.
    ASSERT_TRUE(shell::testing::waitUntil([&] { return source->requestCount() >= count; }))
        << "requests: " << source->requestCount();
  }
  void answer(std::size_t i, std::vector<FileEntryDto> entries, bool truncated = false) {
    source->answer(i, FileListDto{std::move(entries), truncated});
    settle();
  }
  // Opens the visible folder of that name.
  void openRow(const std::string& name) {
    const auto names = visibleNames();
    // A name that is not visible gives the number of entries, one past the last row.
    const auto row = std::find(names.begin(), names.end(), name) - names.begin();
    page->openFolderAt(static_cast<int>(row));
  }
  std::vector<std::string> visibleNames() {
    std::vector<std::string> names;
    for (const auto* entry : page->visibleEntries()) names.push_back(entry->name);
    return names;
  }
  std::string currentPath() const {
    const auto& last = page->locations().back();
    // The top of root "r" reads "r/", and the list of roots, which has no root id, reads "roots".
    return last.rootId ? *last.rootId + "/" + last.relativePath : std::string("roots");
  }

  // Declared first because the bridge takes its executor; the viewport also precedes the page,
  // which keeps a pointer to it.
  AppLoop loop{1};
  shell::QtBridge bridge{loop.executor()};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  FakeViewport viewport;
  // Runs once the page is made, before it has started.
  std::function<void()> made;
  std::function<std::shared_ptr<DownloadCache>()> makeDownloads;
  UploadPanelLauncher showUploadPanel;
  std::shared_ptr<FakeFileSource> source;
  std::unique_ptr<BrowserController> page;
  std::unique_ptr<BrowserActions> actions;
  int rebuilds = 0;
  int pops = 0;
  std::vector<bool> questions;
  std::vector<std::string> snacks;
  std::vector<std::string> infoSnacks;
  std::shared_ptr<FakeUiPort> ui = std::make_shared<FakeUiPort>();
  LocalPathAction openPath;
  LocalPathAction revealPath;
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> retryDelay;
};

}  // namespace qv::screens::testing
