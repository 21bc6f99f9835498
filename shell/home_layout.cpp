/*
 * Keeps the home page's width, tab and server flags and tells QML what changed through signals. A
 * new width and a new tab both end in followNarrowing, which moves a narrow layout off settings
 * and about.
 */
#include "shell/home_layout.hpp"

#include <QTimer>
#include <cmath>

namespace qv::shell {

bool isNarrowWidth(double width) {
  // The bound itself is wide: 699.9 is narrow, 700 is not.
  return std::isfinite(width) && width < kNarrowBelowWidth;
}

int bottomBarIndexFor(int tab) {
  return tab >= 0 && tab < kBottomBarTabs ? tab : 0;
}

HomeLayout::HomeLayout(QObject* parent) : QObject(parent) {}

void HomeLayout::setWidth(double width) {
  // NaN never equals itself, so without the second test setting it repeatedly would signal each
  // time.
  if (width == width_ || (std::isnan(width) && std::isnan(width_))) return;
  width_ = width;
  Q_EMIT layoutChanged();
  followNarrowing();
}

void HomeLayout::followNarrowing() {
  // Settings and about have no place in the narrow layout's tabs: after the frame that
  // narrowed, browse is shown.
  if (!narrow() || (currentTab_ != kSettingsTab && currentTab_ != kAboutTab)) return;
  // One queued check is enough, however many resizes arrive before it runs.
  if (narrowingPending_) return;
  narrowingPending_ = true;
  QTimer::singleShot(0, this, [this] {
    narrowingPending_ = false;
    // Tested again because the width or the tab may have changed since the timer was queued.
    if (narrow() && (currentTab_ == kSettingsTab || currentTab_ == kAboutTab)) setHomeTab(0);
  });
}

void HomeLayout::setInitialised(bool initialised) {
  if (initialised == initialised_) return;
  initialised_ = initialised;
  Q_EMIT restartChanged();
}

void HomeLayout::setServerRunning(bool running) {
  if (running == serverRunning_) return;
  serverRunning_ = running;
  Q_EMIT restartChanged();
}

void HomeLayout::setRecentSelectionMode(bool selecting) {
  if (selecting == recentSelecting_) return;
  recentSelecting_ = selecting;
  Q_EMIT recentSelectingChanged();
  // The button of tab 1 disappears during selection, so fabAction changes too.
  Q_EMIT fabChanged();
}

QString HomeLayout::fabAction() const {
  switch (currentTab_) {
    case 0:
      return QStringLiteral("options");
    case 1:
      return recentSelecting_ ? QString() : QStringLiteral("clearHistory");
    case 2:
      return QStringLiteral("pairDevice");
    default:
      return {};
  }
}

void HomeLayout::setHomeTab(int index) {
  if (index < 0 || index >= kTabCount) return;
  Q_EMIT tabSelected(index);
  if (index == currentTab_) return;
  currentTab_ = index;
  Q_EMIT currentTabChanged();
  Q_EMIT fabChanged();
  // Choosing tab 3 at width 500 shows settings briefly, then the queued check selects browse.
  followNarrowing();
}

void HomeLayout::handleHomeNavigation(int index, bool fromDrawer) {
  if (fromDrawer) Q_EMIT closeDrawerRequested();
  if (index >= kTabCount) {
    Q_EMIT restartServerRequested();
    return;
  }
  if (index < 0) return;
  // The side panel switches to any of the five tabs; from the drawer, 3 and 4 open as pages and
  // the current tab stays.
  if (!fromDrawer || index < kSettingsTab) {
    setHomeTab(index);
    return;
  }
  Q_EMIT pushPageRequested(index == kSettingsTab ? QStringLiteral("settings")
                                               : QStringLiteral("about"));
}

}  // namespace qv::shell
