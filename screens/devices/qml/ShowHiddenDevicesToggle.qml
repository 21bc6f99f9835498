pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The expander of the hidden devices: a centred expand icon whose tooltip says what a press
// does. The press hands on the current state; the owner flips it.
Item {
    id: root
    property bool expanded: false
    signal toggled(bool wasExpanded)

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    IconButton {
        id: button
        objectName: "showHiddenDevices"
        anchors.horizontalCenter: parent.horizontalCenter
        // 24 px with 8 px around it.
        implicitWidth: 40
        implicitHeight: 40
        glyph: root.expanded ? Icons.expandLess : Icons.expandMore
        label: root.expanded ? App.texts.texts["browser.showLess"] : App.texts.texts["browser.showMore"]
        Accessible.role: Accessible.Button
        Accessible.checkable: true
        Accessible.checked: root.expanded
        onClicked: root.toggled(root.expanded)
    }
}
