pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Screens.Devices
import Quorvane.Screens.Recent
import Quorvane.Shell
import Quorvane.Theme

// The Recent page as the recent tab shows it.
ApplicationWindow {
    id: window
    width: 420
    height: 760
    visible: true
    color: Theme.surface
    font.family: Theme.fontFamily
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    LayoutMirroring.enabled: App.rightToLeft
    LayoutMirroring.childrenInherit: true

    // The cores the page is handed.
    required property RecentCore recentCore
    required property DevicesCore devicesCore
    property alias page: page
    RecentPage {
        id: page
        anchors.fill: parent
        currentTab: 1
        core: window.recentCore
        devicesCore: window.devicesCore
    }
}
