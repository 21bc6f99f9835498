// Dragging out: the tile's own file leads a multi-selection drag, and a local file's access is
// given back exactly once, whichever of the drag's return, the tile's end or the bound comes.

#include "screens/transfers/drag_out.hpp"

#include <gtest/gtest.h>

#include <map>

namespace qv::screens {
namespace {

// Checks the order of dragged entries and the single release of a dragged file's access. Entries
// use their path as their name too, so results of dragEntries compare as plain path lists.
// DragAccessHold runs on a hand-driven clock: each end is brought about first, then the remaining
// ones, and the release count must stay at 1.
FileEntryDto entry(const std::string& path, FileEntryKind kind = FileEntryKind::file) {
  return FileEntryDto("r1", path, path, kind, "", 1, 1, std::nullopt);
}

std::vector<std::string> paths(const std::vector<FileEntryDto>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.relativePath);
  return out;
}

TEST(DragOutTest, TheDraggedTileComesFirst) {
  const std::vector<FileEntryDto> selected{entry("a"), entry("b"), entry("c"),
                                           entry("d", FileEntryKind::directory)};
  // "b" moves to the front, "a" and "c" keep their order, and the directory "d" is left out. With
  // false the selection is ignored, and a dragged directory yields nothing even though files are
  // selected.
  EXPECT_EQ(paths(dragEntries(entry("b"), selected, true)),
            (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(paths(dragEntries(entry("b"), selected, false)), std::vector<std::string>{"b"});
  EXPECT_TRUE(dragEntries(entry("d", FileEntryKind::directory), selected, true).empty());
}

// Ignores the delay, so a test decides when the bound runs out.
class ManualClock : public BrowserClock {
 public:
  Id start(std::chrono::milliseconds, std::function<void()> fn) override {
    timers[++next] = std::move(fn);
    return next;
  }
  void stop(Id id) override { timers.erase(id); }
  void fireAll() {
    // The callbacks run from a separate map, so one that starts or stops a timer cannot invalidate
    // this loop.
    auto due = std::move(timers);
    timers.clear();
    for (auto& [id, fn] : due) fn();
  }
  Id next = 0;
  std::map<Id, std::function<void()>> timers;
};

TEST(DragOutTest, ALocalFilesAccessIsReleasedOnceByWhicheverEndComesFirst) {
  enum class End { dragReturned, tileGone, noEndReported, releaseFails };
  for (const auto end : {End::dragReturned, End::tileGone, End::noEndReported, End::releaseFails}) {
    SCOPED_TRACE(static_cast<int>(end));
    auto clock = std::make_shared<ManualClock>();
    int releases = 0;
    auto hold = std::make_unique<DragAccessHold>(clock, [&] {
      // Counted before the throw, so a failed release counts as the one attempt and must not be
      // repeated.
      ++releases;
      if (end == End::releaseFails) throw std::runtime_error("lock gone");
    });
    // The bound starts with the hold itself, before any end is reported.
    EXPECT_EQ(clock->timers.size(), 1u);
    switch (end) {
      case End::dragReturned:
      case End::releaseFails:
        hold->dragEnded();
        EXPECT_TRUE(clock->timers.empty());  // the bound is no longer needed
        break;
      case End::tileGone:
        hold.reset();
        break;
      case End::noEndReported:
        clock->fireAll();
        EXPECT_TRUE(hold->forced());
        break;
    }
    EXPECT_EQ(releases, 1);
    // Tries the other ends on a hold that has already released; after tileGone there is no hold
    // left to ask.
    if (hold) {
      hold->dragEnded();
      clock->fireAll();
      hold.reset();
    }
    EXPECT_EQ(releases, 1);
  }
}

}  // namespace
}  // namespace qv::screens
