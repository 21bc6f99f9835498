/*
 * Decodes the stored geometry, plans where the window opens and saves later changes. At start-up
 * the data runs from storedGeometryOf through readWindowGeometry and planWindowPlacement to
 * applyWindowPlacement. Afterwards GeometrySaver collects moves and resizes in pending_, and a
 * save promotes them to normal_ only if the window is still in its normal state.
 */
#include "shell/window_geometry.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <boost/json.hpp>

#include "platform/logger/logger.hpp"
#include "records/persistence_service.hpp"

namespace qv::shell {
namespace {

namespace json = boost::json;
const log::Logger kWindow("WindowWatcher");

// The JSON library keeps number kinds apart: 100 parses as an integer and 100.5 as a double, so
// each kind is accepted. Text or null counts as missing.
std::optional<double> numberOf(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  if (!value) return std::nullopt;
  if (value->is_double()) return value->get_double();
  if (value->is_int64()) return static_cast<double>(value->get_int64());
  if (value->is_uint64()) return static_cast<double>(value->get_uint64());
  return std::nullopt;
}

std::optional<SavedGeometry> fromDimensions(const std::string& text) {
  boost::system::error_code error;
  const json::value value = json::parse(text, error);
  if (error || !value.is_object()) return std::nullopt;
  const auto& object = value.get_object();
  const auto x = numberOf(object, "x");
  const auto y = numberOf(object, "y");
  const auto width = numberOf(object, "width");
  const auto height = numberOf(object, "height");
  // All four or nothing: a partly readable object sends the caller to the separate keys.
  if (!x || !y || !width || !height) return std::nullopt;
  return SavedGeometry{QSizeF(*width, *height), QPointF(*x, *y)};
}

// On a display from 0 to 1920, x = 1919.5 is inside and x = 1920 is not, so adjoining displays
// never both claim a corner.
bool contains(const QRectF& area, const QPointF& point) {
  // Half-open: a corner exactly at the right or bottom edge lies on the next display.
  return point.x() >= area.left() && point.x() < area.left() + area.width() &&
         point.y() >= area.top() && point.y() < area.top() + area.height();
}

}  // namespace

StoredGeometryValues storedGeometryOf(const PersistenceService& persistence) {
  StoredGeometryValues values;
  values.dimensions = persistence.getString(kWindowDimensionsKey);
  values.x = persistence.getDouble(kWindowPosXKey);
  values.y = persistence.getDouble(kWindowPosYKey);
  values.width = persistence.getDouble(kWindowWidthKey);
  values.height = persistence.getDouble(kWindowHeightKey);
  return values;
}

// JSON that decodes is used whole and never mixed with the separate keys. From those, size and
// position each need both halves: without x the position is dropped but the size is kept.
SavedGeometry readWindowGeometry(const StoredGeometryValues& stored) {
  if (stored.dimensions) {
    if (auto saved = fromDimensions(*stored.dimensions)) return *saved;
  }
  SavedGeometry saved;
  if (stored.width && stored.height) saved.size = QSizeF(*stored.width, *stored.height);
  if (stored.x && stored.y) saved.position = QPointF(*stored.x, *stored.y);
  return saved;
}

std::string windowDimensionsJson(const QRectF& geometry) {
  json::object object;
  object["x"] = geometry.x();
  object["y"] = geometry.y();
  object["width"] = geometry.width();
  object["height"] = geometry.height();
  return json::serialize(object);
}

bool isOnVisibleDisplay(const std::optional<QPointF>& position,
                        const std::vector<QRectF>& visible) {
  if (!position) return false;
  return std::any_of(visible.begin(), visible.end(),
                     [&](const QRectF& area) { return contains(area, *position); });
}

// The minimum is applied last and so wins: a 1920 x 1040 area gives 820 x 680, 600 x 450 gives 600
// x 500, and an empty area gives 400 x 500.
QSizeF defaultWindowSize(const QSizeF& primaryVisible) {
  return {std::max(kMinimumWindowSize.width(),
                   std::min(primaryVisible.width(), kLargestDefaultWindowSize.width())),
          std::max(kMinimumWindowSize.height(),
                   std::min(primaryVisible.height(), kLargestDefaultWindowSize.height()))};
}

WindowPlacementPlan planWindowPlacement(const SavedGeometry& saved,
                                        const std::vector<QRectF>& visible,
                                        const QRectF& primaryVisible) {
  WindowPlacementPlan plan{defaultWindowSize(primaryVisible.size()), std::nullopt};
  // With the corner off every display the saved size is ignored as well, and the window opens
  // centred at its default size.
  if (!isOnVisibleDisplay(saved.position, visible)) return plan;
  plan.position = saved.position;
  if (!saved.size) return plan;
  // Always finds a display, because the check above made the same test over the same list.
  const auto display = std::find_if(visible.begin(), visible.end(), [&](const QRectF& area) {
    return contains(area, *saved.position);
  });
  // Saved 2000 x 900 at (100, 50) on a 1920 x 1040 display at the origin becomes 1920 x 900. As
  // 100 + 1920 passes the right edge, x moves to 0; 50 + 900 fits, so y stays 50.
  const QSizeF room = display->size();
  plan.size =
      QSizeF(std::max(kMinimumWindowSize.width(), std::min(saved.size->width(), room.width())),
             std::max(kMinimumWindowSize.height(), std::min(saved.size->height(), room.height())));
  // A clamped window is moved back so that it fits where it can.
  const QRectF area = *display;
  QPointF corner = *saved.position;
  if (corner.x() + plan.size.width() > area.left() + area.width())
    corner.setX(std::max(area.left(), area.left() + area.width() - plan.size.width()));
  if (corner.y() + plan.size.height() > area.top() + area.height())
    corner.setY(std::max(area.top(), area.top() + area.height() - plan.size.height()));
  // Only a window whose size was changed is moved. One that keeps its size stays where it was
  // left, even if it hangs over the display's edge.
  if (plan.size != *saved.size) plan.position = corner;
  return plan;
}

std::vector<QRectF> visibleDisplayAreas() {
  std::vector<QRectF> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    areas.emplace_back(screen->availableGeometry());
  }
  return areas;
}

QRectF primaryVisibleArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

void applyWindowPlacement(QWindow& window, const WindowPlacementPlan& plan,
                          const QRectF& primaryVisible) {
  window.setMinimumSize(kMinimumWindowSize.toSize());
  const QSize size = plan.size.toSize();
  window.resize(size);
  if (plan.position) {
    window.setPosition(plan.position->toPoint());
    return;
  }
  // An 820 x 680 window on a 1920 x 1040 area at the origin lands at (960 - 410, 520 - 340) =
  // (550, 180).
  const QPointF centre = primaryVisible.center();
  window.setPosition(QPoint(static_cast<int>(centre.x() - size.width() / 2.0),
                            static_cast<int>(centre.y() - size.height() / 2.0)));
}

GeometrySaver::GeometrySaver(Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kGeometrySaveDelay);
  connect(&timer_, &QTimer::timeout, this, &GeometrySaver::onTimer);
}

void GeometrySaver::watch(QWindow* window) {
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (!window) return;
  window->installEventFilter(this);
  // A window already maximised or minimised supplies no geometry here, since its present rectangle
  // is not the normal one.
  if (window->windowStates() == Qt::WindowNoState) normal_ = QRectF(window->geometry());
  connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
    // The resize that a maximise brings is not the normal geometry.
    if (state != Qt::WindowNoState) {
      // The resize may arrive while the state still reads normal, so record() has noted it.
      // Dropping it here leaves normal_ at the geometry from before the maximise.
      pending_.reset();
      timer_.stop();
    }
  });
}

// Only the timer is held back: record() still fills pending_, so a saveNow while suspended writes
// the latest geometry. Lifting the suspension does not restart the timer.
void GeometrySaver::setSuspended(bool suspended) {
  suspended_ = suspended;
  if (suspended) timer_.stop();
}

bool GeometrySaver::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    record();
  }
  return QObject::eventFilter(watched, event);
}

void GeometrySaver::record() {
  if (!window_ || window_->windowStates() != Qt::WindowNoState) return;
  pending_ = QRectF(window_->geometry());
  if (suspended_) return;
  timer_.start();  // restarts: only the last of a burst saves
}

void GeometrySaver::onTimer() {
  saveNow([](SaveOutcome outcome) {
    // The next move or resize tries again.
    if (outcome == SaveOutcome::failed) kWindow.warning("Failed to persist window dimensions");
  });
}

void GeometrySaver::saveNow(std::function<void(SaveOutcome)> done) {
  timer_.stop();
  // The state is checked again because it may have changed since record(); a geometry that fails
  // the check is discarded by the reset below.
  if (pending_ && window_ && window_->windowStates() == Qt::WindowNoState) normal_ = pending_;
  pending_.reset();
  // The displays are asked at the time of saving, so one unplugged since the move counts as gone.
  if (!normal_ || !hooks_.write || !isOnVisibleDisplay(normal_->topLeft(), hooks_.displays())) {
    done(SaveOutcome::skipped);
    return;
  }
  hooks_.write(windowDimensionsJson(*normal_), [done = std::move(done)](bool ok) {
    done(ok ? SaveOutcome::stored : SaveOutcome::failed);
  });
}

}  // namespace qv::shell
