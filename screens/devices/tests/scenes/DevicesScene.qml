pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Screens.Devices
import Quorvane.Shell
import Quorvane.Theme

// The devices list as the browse tab shows it, with the add-by-address dialog on demand.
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

    // The core the screens are handed.
    required property DevicesCore core
    property alias page: page
    function openAddressDialog() {
        const dialog = addressDialog.createObject(window.contentItem)
        dialog.open()
        return dialog
    }

    DevicesPage { id: page; anchors.fill: parent; core: window.core; welcome: null }
    Component { id: addressDialog; AddDeviceByAddressDialog { core: window.core } }
}
