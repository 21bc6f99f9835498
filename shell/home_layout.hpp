#pragma once
// The home page's navigation: which of the two layouts shows, which tab is current, what the
// bottom bar selects, whether the restart destination is offered, and where a destination of
// the drawer or the side panel leads. QML lays out what this decides.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qv::shell {

// Below this window width the home page uses the phone-style layout.
inline constexpr double kNarrowBelowWidth = 700.0;
// Tabs in the order of their pages and destinations.
inline constexpr int kTabCount = 5;
inline constexpr int kBottomBarTabs = 3;
inline constexpr int kSettingsTab = 3;
inline constexpr int kAboutTab = 4;
// The destination after the five tabs: restart the stopped server.
inline constexpr int kRestartDestination = 5;

// A width that is not a number counts as wide.
bool isNarrowWidth(double width);
// The bottom bar shows the first three tabs; any other tab selects the first.
int bottomBarIndexFor(int tab);

class HomeLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY layoutChanged)
  Q_PROPERTY(bool narrow READ narrow NOTIFY layoutChanged)
  Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)
  Q_PROPERTY(int bottomIndex READ bottomIndex NOTIFY currentTabChanged)
  Q_PROPERTY(bool initialised READ initialised WRITE setInitialised NOTIFY restartChanged)
  Q_PROPERTY(bool serverRunning READ serverRunning WRITE setServerRunning NOTIFY restartChanged)
  Q_PROPERTY(bool restartOffered READ restartOffered NOTIFY restartChanged)
  Q_PROPERTY(bool recentSelecting READ recentSelecting WRITE setRecentSelectionMode NOTIFY
                 recentSelectingChanged)
  // What the floating button of the current tab does: "options", "clearHistory",
  // "pairDevice", or "" for none.
  Q_PROPERTY(QString fabAction READ fabAction NOTIFY fabChanged)
 public:
  explicit HomeLayout(QObject* parent = nullptr);

  double width() const { return width_; }
  void setWidth(double width);
  bool narrow() const { return isNarrowWidth(width_); }
  int currentTab() const { return currentTab_; }
  int bottomIndex() const { return bottomBarIndexFor(currentTab_); }
  bool initialised() const { return initialised_; }
  void setInitialised(bool initialised);
  bool serverRunning() const { return serverRunning_; }
  void setServerRunning(bool running);
  bool restartOffered() const { return initialised_ && !serverRunning_; }
  bool recentSelecting() const { return recentSelecting_; }
  void setRecentSelectionMode(bool selecting);
  QString fabAction() const;

  // Shows the tab of `index` (0 to 4) and tells the registry; other indices are ignored.
  Q_INVOKABLE void setHomeTab(int index);
  // A destination of the drawer (`fromDrawer`) or of the side panel.
  Q_INVOKABLE void handleHomeNavigation(int index, bool fromDrawer);

 Q_SIGNALS:
  void layoutChanged();
  void currentTabChanged();
  void restartChanged();
  void recentSelectingChanged();
  void fabChanged();
  // Every tab chosen here, also the current one again: the registry's home tab follows it.
  void tabSelected(int index);
  // The drawer closes before any destination of it runs.
  void closeDrawerRequested();
  // Pushes a page of its own above the home page: "settings" or "about".
  void pushPageRequested(const QString& page);
  void restartServerRequested();

 private:
  void followNarrowing();

  double width_ = 0.0;
  int currentTab_ = 0;
  bool initialised_ = false;
  bool serverRunning_ = true;
  bool recentSelecting_ = false;
  bool narrowingPending_ = false;
};

}  // namespace qv::shell
