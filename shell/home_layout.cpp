#include "shell/home_layout.hpp"

#include <QTimer>
#include <cmath>

namespace qv::shell {

bool isNarrowWidth(double width) {
  return std::isfinite(width) && width < kNarrowBelowWidth;
}

int bottomBarIndexFor(int tab) {
  return tab >= 0 && tab < kBottomBarTabs ? tab : 0;
}

HomeLayout::HomeLayout(QObject* parent) : QObject(parent) {}

void HomeLayout::setWidth(double width) {
  if (width == width_ || (std::isnan(width) && std::isnan(width_))) return;
  width_ = width;
  emit layoutChanged();
  followNarrowing();
}

void HomeLayout::followNarrowing() {
  // Settings and about have no place in the narrow layout's tabs: after the frame that
  // narrowed, browse is shown.
  if (!narrow() || (currentTab_ != kSettingsTab && currentTab_ != kAboutTab)) return;
  if (narrowingPending_) return;
  narrowingPending_ = true;
  QTimer::singleShot(0, this, [this] {
    narrowingPending_ = false;
    if (narrow() && (currentTab_ == kSettingsTab || currentTab_ == kAboutTab)) setHomeTab(0);
  });
}

void HomeLayout::setInitialised(bool initialised) {
  if (initialised == initialised_) return;
  initialised_ = initialised;
  emit restartChanged();
}

void HomeLayout::setServerRunning(bool running) {
  if (running == serverRunning_) return;
  serverRunning_ = running;
  emit restartChanged();
}

void HomeLayout::setRecentSelectionMode(bool selecting) {
  if (selecting == recentSelecting_) return;
  recentSelecting_ = selecting;
  emit recentSelectingChanged();
  emit fabChanged();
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
  emit tabSelected(index);
  if (index == currentTab_) return;
  currentTab_ = index;
  emit currentTabChanged();
  emit fabChanged();
  followNarrowing();
}

void HomeLayout::handleHomeNavigation(int index, bool fromDrawer) {
  if (fromDrawer) emit closeDrawerRequested();
  if (index >= kTabCount) {
    emit restartServerRequested();
    return;
  }
  if (index < 0) return;
  if (!fromDrawer || index < kSettingsTab) {
    setHomeTab(index);
    return;
  }
  emit pushPageRequested(index == kSettingsTab ? QStringLiteral("settings")
                                               : QStringLiteral("about"));
}

}  // namespace qv::shell
