#pragma once
// Where the main window opens and how its geometry is kept: the stored geometry is read once
// at start-up, and every move or resize of the normal (not maximised, not minimised) window is
// written 300 ms after the last one. The rules are plain functions over rectangles in the
// window manager's logical pixels; `GeometrySaver` watches the window and writes through a
// function it is given, so neither needs the preference service or a real display.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {
class PersistenceService;
}

namespace qv::shell {

inline constexpr const char* kWindowDimensionsKey = "window_dimensions";
// Read when the JSON key is missing or broken; never written.
inline constexpr const char* kWindowPosXKey = "window_pos_x";
inline constexpr const char* kWindowPosYKey = "window_pos_y";
inline constexpr const char* kWindowWidthKey = "window_width";
inline constexpr const char* kWindowHeightKey = "window_height";

inline constexpr QSizeF kMinimumWindowSize{400, 500};
inline constexpr QSizeF kLargestDefaultWindowSize{820, 680};
inline constexpr std::chrono::milliseconds kGeometrySaveDelay{300};

// The stored values as they are, before any decoding.
struct StoredGeometryValues {
  std::optional<std::string> dimensions;
  std::optional<double> x, y, width, height;
};
StoredGeometryValues storedGeometryOf(const PersistenceService& persistence);

struct SavedGeometry {
  std::optional<QSizeF> size;
  std::optional<QPointF> position;
  bool operator==(const SavedGeometry&) const = default;
};
SavedGeometry readWindowGeometry(const StoredGeometryValues& stored);

// The text stored under "window_dimensions".
std::string windowDimensionsJson(const QRectF& geometry);

// `visible` is each display's area without task bars.
bool isOnVisibleDisplay(const std::optional<QPointF>& position, const std::vector<QRectF>& visible);

QSizeF defaultWindowSize(const QSizeF& primaryVisible);

struct WindowPlacementPlan {
  QSizeF size;
  std::optional<QPointF> position;  // none: centred on the primary display
  bool operator==(const WindowPlacementPlan&) const = default;
};
// A saved size larger than the display that holds the saved corner is cut to that display's
// visible area, though never below the minimum.
WindowPlacementPlan planWindowPlacement(const SavedGeometry& saved,
                                        const std::vector<QRectF>& visible,
                                        const QRectF& primaryVisible);

// The displays' visible areas and the primary one, as the window system reports them.
std::vector<QRectF> visibleDisplayAreas();
QRectF primaryVisibleArea();

// Applies a plan to the window: minimum size, size, then position or centring.
void applyWindowPlacement(QWindow& window, const WindowPlacementPlan& plan,
                          const QRectF& primaryVisible);

// Watches the window's moves and resizes and writes its normal geometry once a burst of them
// has paused. Lives on the GUI thread.
class GeometrySaver : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // Writes the JSON text; `done` answers on the GUI thread whether it was stored.
    std::function<void(std::string json, std::function<void(bool ok)> done)> write;
    std::function<std::vector<QRectF>()> displays = visibleDisplayAreas;
  };

  GeometrySaver(Hooks hooks, QObject* parent = nullptr);

  // Starts watching; the window's present normal geometry is the first known one.
  void watch(QWindow* window);
  // While set, moves and resizes schedule nothing (the close sequence saves itself).
  void setSuspended(bool suspended);
  enum class SaveOutcome { stored, skipped, failed };
  // Cancels a pending save and writes the last normal geometry now. Skipped when nothing is
  // known yet or its corner is off every display (the last good geometry stays stored).
  void saveNow(std::function<void(SaveOutcome)> done);

  bool savePending() const { return timer_.isActive(); }
  std::optional<QRectF> lastNormalGeometry() const { return normal_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void record();
  void onTimer();

  Hooks hooks_;
  QPointer<QWindow> window_;
  QTimer timer_;
  bool suspended_ = false;
  // The geometry a save writes, and the one seen since the last save: a resize that turns out
  // to be a maximise (the state often follows the resize) is dropped instead of kept.
  std::optional<QRectF> normal_;
  std::optional<QRectF> pending_;
};

}  // namespace qv::shell
