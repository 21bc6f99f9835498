pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The refresh button of the devices list; while a scan runs it shows a spinner instead of
// its icon and stays pressable (a press during a scan does nothing in the core).
IconButton {
    id: root
    property bool scanning: false

    glyph: scanning ? "" : Icons.refresh
    label: App.texts.texts["common.refresh"]

    // Made for each scan and destroyed when it ends: a spinner hidden and stopped in the same
    // moment could leave its fade-out animator, run by the render thread, asking for frames
    // of an idle window.
    Loader {
        anchors.centerIn: parent
        active: root.scanning
        sourceComponent: BusyIndicator {
            running: true
            // 24 px with a 4 px inset.
            width: 32
            height: 32
            padding: 4
            Material.accent: Theme.onSurfaceVariant
        }
    }
}
