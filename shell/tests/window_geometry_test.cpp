/*
 * Checks how window geometry is read from stored values, planned onto displays and saved after a
 * move or resize. The first tests call the pure functions on tables of cases, with no window. The
 * saver tests share a fixture that holds a real window, a GeometrySaver watching it and a list of
 * the JSON texts it writes. A move travels from the window through the saver's delay to the write
 * hook, and the tests read the recorded text back with readWindowGeometry().
 */
#include "shell/window_geometry.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <boost/json.hpp>

#include "shell/exit_sequence.hpp"
#include "shell/tests/support/qt_app.hpp"

namespace qv::shell {
namespace {

using testing::qtApp;
using testing::waitUntil;

// The two displays touch at x = 1366 and together span x from 0 to 3286, so a corner at (1500, 50)
// lies on the second one only.
const QRectF kLaptop(0, 0, 1366, 728);
const QRectF kRightScreen(1366, 0, 1920, 1050);

TEST(WindowGeometry, StoredValuesDecodeFromTheJsonKeyElseTheOlderKeys) {
  struct Case {
    const char* what;
    StoredGeometryValues stored;
    SavedGeometry expected;
  };
  const StoredGeometryValues older{std::nullopt, 5.0, 6.0, 700.0, 600.0};
  const SavedGeometry fromOlder{QSizeF(700, 600), QPointF(5, 6)};
  // Each text is laid over a full set of older values, so a rejected text shows up as 700x600 at
  // (5, 6) and cannot be mistaken for an empty result.
  auto withDimensions = [&](std::string text) {
    StoredGeometryValues values = older;
    values.dimensions = std::move(text);
    return values;
  };
  const std::vector<Case> cases{
      {"integers are accepted",
       withDimensions(R"({"x":10,"y":20,"width":900,"height":700})"),
       {QSizeF(900, 700), QPointF(10, 20)}},
      {"floating point, negative corner on a left display",
       withDimensions(R"({"x":-1200.5,"y":20.25,"width":900.5,"height":700})"),
       {QSizeF(900.5, 700), QPointF(-1200.5, 20.25)}},
      {"missing height", withDimensions(R"({"x":10,"y":20,"width":900})"), fromOlder},
      {"a member that is text", withDimensions(R"({"x":"10","y":20,"width":900,"height":7})"),
       fromOlder},
      {"not an object", withDimensions("[10,20,900,700]"), fromOlder},
      {"not JSON", withDimensions("{x:10"), fromOlder},
      {"empty text", withDimensions(""), fromOlder},
      {"only the older keys", older, fromOlder},
      {"older size without a position",
       {std::nullopt, std::nullopt, 6.0, 700.0, 600.0},
       {QSizeF(700, 600), std::nullopt}},
      {"older position with half a size",
       {std::nullopt, 5.0, 6.0, 700.0, std::nullopt},
       {std::nullopt, QPointF(5, 6)}},
      {"nothing stored", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readWindowGeometry(c.stored), c.expected);
  }
}

TEST(WindowGeometry, TheStoredTextReadsBackAsWritten) {
  // The corner is negative and fractional, so a writer that rounded or dropped the sign would fail
  // the comparison.
  const QRectF geometry(-30.5, 12, 1024, 768);
  const std::string text = windowDimensionsJson(geometry);
  // The members in their order, as numbers.
  EXPECT_EQ(text.find("\"x\""), 1u);
  // parse() and as_object() throw on malformed text or a non-object, which fails the test as well.
  const auto object = boost::json::parse(text).as_object();
  EXPECT_EQ(object.size(), 4u);
  const SavedGeometry back = readWindowGeometry({text, {}, {}, {}, {}});
  EXPECT_EQ(back, (SavedGeometry{geometry.size(), geometry.topLeft()}));
}

TEST(WindowGeometry, DefaultSizeFollowsThePrimaryDisplayWithinItsBounds) {
  // Width and height are clamped separately, to 400-820 and 500-680: a 700x2000 display keeps its
  // width of 700 while the height drops to 680.
  const std::vector<std::pair<QSizeF, QSizeF>> cases{
      {{1366, 728}, {820, 680}},  {{380, 460}, {400, 500}}, {{700, 2000}, {700, 680}},
      {{3840, 2100}, {820, 680}}, {{0, 0}, {400, 500}},
  };
  for (const auto& [visible, expected] : cases) {
    EXPECT_EQ(defaultWindowSize(visible), expected) << visible.width() << "x" << visible.height();
  }
}

TEST(WindowGeometry, PlacementKeepsASavedPlaceOnADisplayElseCentresAtTheDefault) {
  const std::vector<QRectF> displays{kLaptop, kRightScreen};
  // This is the default size for kLaptop, the primary display passed below: 1366x728 is capped to
  // 820x680.
  const QSizeF defaults(820, 680);
  struct Case {
    const char* what;
    SavedGeometry saved;
    WindowPlacementPlan expected;
  };
  // The saved corner decides whether a place is kept, and right edges are exclusive: x = 3286 is
  // already off the last display. Size is settled before position: 1600x1000 at (100, 50) shrinks
  // to 1366x728 and must then move to (0, 0), while 1600x500 keeps y = 50 because 50 + 500 still
  // fits in 728.
  const std::vector<Case> cases{
      {"on the laptop", {QSizeF(900, 600), QPointF(40, 30)}, {QSizeF(900, 600), QPointF(40, 30)}},
      {"on the second display",
       {QSizeF(1200, 900), QPointF(1500, 50)},
       {QSizeF(1200, 900), QPointF(1500, 50)}},
      {"corner off every display", {QSizeF(900, 600), QPointF(4000, 30)}, {defaults, {}}},
      {"corner above every display", {QSizeF(900, 600), QPointF(40, -5)}, {defaults, {}}},
      {"corner exactly at the right edge of the last display",
       {QSizeF(900, 600), QPointF(1366 + 1920, 10)},
       {defaults, {}}},
      {"a size but no place", {QSizeF(900, 600), std::nullopt}, {defaults, {}}},
      {"a place but no size", {std::nullopt, QPointF(40, 30)}, {defaults, QPointF(40, 30)}},
      {"larger than its display: clamped and moved to fit",
       {QSizeF(1600, 1000), QPointF(100, 50)},
       {QSizeF(1366, 728), QPointF(0, 0)}},
      {"wider only: stays where it fits",
       {QSizeF(1600, 500), QPointF(100, 50)},
       {QSizeF(1366, 500), QPointF(0, 50)}},
      {"a saved size below the minimum grows to it",
       {QSizeF(300, 300), QPointF(40, 30)},
       {QSizeF(400, 500), QPointF(40, 30)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(planWindowPlacement(c.saved, displays, kLaptop), c.expected);
  }
  // A display smaller than the minimum: the minimum wins.
  const QRectF tiny(0, 0, 380, 460);
  // The 400x500 window overhangs the 380x460 display, and its corner is held at (0, 0) instead of
  // going to (-20, -40).
  EXPECT_EQ(planWindowPlacement({QSizeF(1000, 1000), QPointF(10, 10)}, {tiny}, tiny),
            (WindowPlacementPlan{QSizeF(400, 500), QPointF(0, 0)}));
}

// A real window on the offscreen platform; the writes are recorded.
// The application exists before the fixture's windows.
struct QtAppFirst {
  // Base classes are constructed before members, so the application is there when `window` is
  // built; a call in the fixture's constructor body alone would come too late.
  QtAppFirst() { qtApp(); }
};

struct SaverFixture : ::testing::Test, QtAppFirst {
  SaverFixture() {
    qtApp();
    window.setGeometry(100, 100, 600, 500);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Watching starts after the window is placed and exposed, so the setup's own moves and resizes
    // are not observed.
    saver.watch(&window);
  }

  GeometrySaver::Hooks hooks() {
    GeometrySaver::Hooks h;
    // The hook answers before it returns, which lets the tests check the result of saveNow() on
    // the very next line.
    h.write = [this](std::string json, std::function<void(bool)> done) {
      writes.push_back(json);
      done(writeWorks);
    };
    // Only the laptop display is reported, so an x beyond 1366 is off every display here.
    h.displays = [] { return std::vector<QRectF>{kLaptop}; };
    return h;
  }
  SavedGeometry lastWrite() const {
    return writes.empty() ? SavedGeometry{} : readWindowGeometry({writes.back(), {}, {}, {}, {}});
  }
  void settle() { QTest::qWait(50); }

  QWindow window;
  std::vector<std::string> writes;
  bool writeWorks = true;
  // Declared last, so `writes` and `writeWorks`, which the hook uses, are initialised before the
  // saver and outlive it.
  GeometrySaver saver{hooks()};
};

TEST_F(SaverFixture, ABurstOfMovesWritesOnceAfterTheLastOne) {
  // The positions run from x = 100 to x = 145 (100 + 9 * 5), with 30 ms between moves, so the one
  // expected write must hold 145.
  for (int step = 0; step < 10; ++step) {
    window.setPosition(100 + step * 5, 100);
    QTest::qWait(30);
  }
  EXPECT_TRUE(writes.empty());
  ASSERT_TRUE(waitUntil([&] { return !writes.empty(); }));
  // Waits one more full delay, so that a late second write would be counted.
  QTest::qWait(kGeometrySaveDelay.count() + 100);
  EXPECT_EQ(writes.size(), 1u);
  EXPECT_EQ(lastWrite().position, QPointF(145, 100));
}

TEST_F(SaverFixture, AMaximisedWindowKeepsItsNormalGeometryStored) {
  // A normal geometry is written first, which gives the maximised state something it could wrongly
  // replace.
  window.setGeometry(120, 80, 640, 520);
  ASSERT_TRUE(waitUntil([&] { return !writes.empty(); }));
  window.showMaximized();
  ASSERT_TRUE(waitUntil([&] { return window.windowStates() & Qt::WindowMaximized; }));
  QTest::qWait(kGeometrySaveDelay.count() + 100);
  bool done = false;
  saver.saveNow([&](GeometrySaver::SaveOutcome) { done = true; });
  EXPECT_TRUE(done);
  // Checks each write instead of the last one only, so a maximised size stored in between would
  // also be caught.
  for (const auto& json : writes) {
    EXPECT_EQ(readWindowGeometry({json, {}, {}, {}, {}}),
              (SavedGeometry{QSizeF(640, 520), QPointF(120, 80)}))
        << json;
  }
}

TEST_F(SaverFixture, AWindowDraggedOffEveryDisplayKeepsTheLastGoodGeometry) {
  window.setPosition(3000, 100);
  settle();
  GeometrySaver::SaveOutcome outcome{};
  // Expects `skipped`, which is distinct from `failed`: nothing went wrong, there was just no
  // place worth storing.
  saver.saveNow([&](GeometrySaver::SaveOutcome o) { outcome = o; });
  EXPECT_EQ(outcome, GeometrySaver::SaveOutcome::skipped);
  EXPECT_TRUE(writes.empty());
}

TEST_F(SaverFixture, TheCloseSequenceStoresAMoveMadeJustBeforeIt) {
  ExitSteps steps;
  std::vector<std::string> calls;
  steps.hideWindow = [&] {
    window.hide();
    return true;
  };
  steps.minimizeWindow = [] { return true; };
  steps.removeTray = [] { return true; };
  steps.announceExit = [](std::function<void(bool)> sent) { sent(true); };
  steps.destroyWindow = [] { return true; };
  steps.endProcess = [&](int) { calls.push_back("end"); };
  steps.readCloseToTray = [](std::function<void(bool)> answer) { answer(false); };
  // Only `failed` is reported as false; a skipped save counts as done for the exit sequence.
  steps.saveGeometry = [&](std::function<void(bool)> done) {
    saver.saveNow(
        [done](GeometrySaver::SaveOutcome o) { done(o != GeometrySaver::SaveOutcome::failed); });
  };
  steps.closingChanged = [&](bool closing) { saver.setSuspended(closing); };
  ExitSequence exits(steps);

  window.setPosition(210, 150);
  // Long enough for the move to reach the saver but shorter than the save delay, so the save is
  // still pending when the close begins.
  QTest::qWait(100);
  ASSERT_TRUE(saver.savePending());
  // The steps all answer inline, so the whole sequence, including the write and the end of the
  // process, has run when this call returns.
  exits.handleWindowClose();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(lastWrite().position, QPointF(210, 150));
  EXPECT_EQ(calls, std::vector<std::string>{"end"});
  // The timer of that move does not write a second time.
  QTest::qWait(kGeometrySaveDelay.count() + 100);
  EXPECT_EQ(writes.size(), 1u);
}

}  // namespace
}  // namespace qv::shell
