pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Shell
import Quorvane.Theme

// A layer over the whole window with a centred progress indicator while work runs that the
// user must wait for. Neither a tap outside nor Escape closes it: its caller does.
Popup {
    id: root
    objectName: "busyOverlay"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    Overlay.modal: Rectangle { color: Theme.withAlpha(Theme.scrim, 0.32) }
    background: Item {}

    contentItem: Item {
        Accessible.role: Accessible.Dialog
        Accessible.name: App.texts.texts["transfers.preparing"]
        BusyIndicator {
            anchors.centerIn: parent
            running: root.visible
        }
    }
}
