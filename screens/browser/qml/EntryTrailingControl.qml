pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The control at a tile's trailing edge, by the entry rules: the opening spinner, the
// selection check box, a cancel button for a running download, or the menu button.
Item {
    id: root
    required property int kind
    required property bool selected
    required property bool grid
    required property string name
    // EntryRules.Menu values, in order.
    required property var menuActions
    signal toggleSelection()
    signal cancelRequested()
    signal menuChosen(int action)

    implicitWidth: kind === EntryRules.TrailingNone ? 0 : 48
    implicitHeight: 48
    visible: kind !== EntryRules.TrailingNone

    BusyIndicator {
        anchors.centerIn: parent
        width: 24
        height: 24
        padding: 0
        visible: root.kind === EntryRules.TrailingSpinner
        running: visible
    }
    IconButton {
        objectName: "entryCheckBox"
        anchors.fill: parent
        visible: root.kind === EntryRules.TrailingCheckBox
        glyph: root.selected ? Icons.checkBox : Icons.checkBoxBlank
        color: root.selected ? Theme.primary : Theme.onSurfaceVariant
        label: root.name
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: root.selected
        onClicked: root.toggleSelection()
    }
    IconButton {
        objectName: "entryCancel"
        anchors.fill: parent
        visible: root.kind === EntryRules.TrailingCancelFolder
                 || root.kind === EntryRules.TrailingCancelDownload
        glyph: Icons.cancel
        label: App.texts.texts["transfers.cancelDownload"]
        onClicked: root.cancelRequested()
    }
    IconButton {
        id: menuButton
        objectName: "entryMenuButton"
        anchors.fill: parent
        visible: root.kind === EntryRules.TrailingMenu
        glyph: root.grid ? Icons.moreHoriz : Icons.moreVert
        // No tooltip; screen readers still read what it is.
        label: ""
        Accessible.name: App.texts.texts["browser.moreActions"]
        // Made for each opening and gone once closed: a closed menu's items would stay in
        // the accessibility tree as if shown, and a reused tile's would outlive its entry.
        onClicked: {
            const shown = menuComponent.createObject(menuButton, { actions: root.menuActions })
            shown.closed.connect(() => shown.destroy())
            shown.open()
        }
        Component {
            id: menuComponent
            EntryMenu {
                y: menuButton.height
                onChosen: action => root.menuChosen(action)
            }
        }
    }
}
