import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Browser
import Quorvane.Theme

// The control at a tile's trailing edge, by the entry rules: the opening spinner, the
// selection check box, a cancel button for a running download, or the menu button. One light
// button serves the three button kinds, and the menu is built only while it is open: a page
// of tiles stays cheap to create and to update on every selection step.
Item {
    id: root
    required property int kind
    required property bool selected
    required property bool grid
    required property string name
    // The entry's download key and download status, for the menu's actions.
    required property string key
    required property int downloadStatus
    required property BrowserPageSession session
    // The page's texts.
    required property var texts
    signal toggleSelection()
    signal cancelRequested()
    signal menuChosen(int action)

    readonly property bool checkBox: kind === EntryRules.TrailingCheckBox
    readonly property bool cancel: kind === EntryRules.TrailingCancelFolder
                                   || kind === EntryRules.TrailingCancelDownload
    readonly property bool menuButton: kind === EntryRules.TrailingMenu
    // The entry's menu is open.
    property bool menuShown: false

    implicitWidth: kind === EntryRules.TrailingNone ? 0 : 48
    implicitHeight: 48
    visible: kind !== EntryRules.TrailingNone

    // The loaded items read this item's properties through its ids.
    // qmllint disable unqualified
    Loader {
        anchors.centerIn: parent
        active: root.kind === EntryRules.TrailingSpinner
        sourceComponent: BusyIndicator {
            width: 24
            height: 24
            padding: 0
            running: true
        }
    }
    TileIconButton {
        id: button
        anchors.fill: parent
        visible: root.checkBox || root.cancel || root.menuButton
        objectName: root.checkBox ? "entryCheckBox" : root.cancel ? "entryCancel" : "entryMenuButton"
        glyph: root.checkBox ? (root.selected ? Icons.checkBox : Icons.checkBoxBlank)
             : root.cancel ? Icons.cancel
             : root.grid ? Icons.moreHoriz : Icons.moreVert
        color: root.checkBox && root.selected ? Theme.primary : Theme.onSurfaceVariant
        label: root.checkBox ? root.name
             : root.cancel ? root.texts["transfers.cancelDownload"]
             : root.texts["browser.moreActions"]
        // The menu button has no tooltip, as on a tile's menu everywhere; screen readers still
        // read what it is.
        tip: root.menuButton ? "" : label
        Accessible.role: root.checkBox ? Accessible.CheckBox : Accessible.Button
        Accessible.checkable: root.checkBox
        Accessible.checked: root.checkBox && root.selected
        onClicked: {
            if (root.checkBox) {
                root.toggleSelection()
            } else if (root.cancel) {
                root.cancelRequested()
            } else {
                // A fresh menu for every press; it opens once made.
                menu.active = false
                menu.active = true
            }
        }
    }
    Loader {
        id: menu
        objectName: "entryMenuLoader"
        active: false
        sourceComponent: EntryMenu {
            parent: button
            y: button.height
            actions: root.session.controller.entries.menuActionsOf(root.key, root.downloadStatus)
            onChosen: action => root.menuChosen(action)
            Component.onCompleted: open()
            onOpened: root.menuShown = true
            // Released once closed, after the menu has finished closing.
            onClosed: {
                root.menuShown = false
                Qt.callLater(menu.release)
            }
        }
        function release() {
            if (!root.menuShown)
                active = false
        }
    }
    // qmllint enable unqualified

    // A tile kept or reused for another entry never carries the last entry's menu.
    onKeyChanged: menu.active = false
    onKindChanged: if (!menuButton) menu.active = false
    onVisibleChanged: if (!visible) menu.active = false
}
