pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme
import Quorvane.Shell
import Quorvane.Screens.Common

// The more-actions button of an uploaded item and its menu below it: rename, and delete in
// the error colour. Tiles show the vertical glyph, rows the horizontal one.
IconButton {
    id: root
    property bool vertical: false
    readonly property var texts: App.texts.texts
    signal renameChosen()
    signal deleteChosen()

    objectName: "uploadedItemMenu"
    glyph: vertical ? Icons.moreVert : Icons.moreHoriz
    label: texts["transfers.moreActions"]
    onClicked: actions.open()

    component Entry: MenuItem {
        id: entry
        property string glyph
        property color tone: "transparent"
        height: 48
        background: MenuEntryBackground { entry: entry }
        Accessible.name: text
        // A screen reader's press acts as a click: the action, then the menu closes.
        Accessible.onPressAction: {
            triggered()
            actions.dismiss()
        }
        contentItem: MenuEntryLabel {
            label: entry.text
            glyph: entry.glyph
            tone: entry.tone
        }
    }

    Menu {
        id: actions
        objectName: "uploadedItemActions"
        y: root.height
        Entry {
            objectName: "uploadedItemRename"
            text: root.texts["browser.rename"]
            glyph: Icons.edit
            onTriggered: root.renameChosen()
        }
        Entry {
            objectName: "uploadedItemDelete"
            text: root.texts["common.delete"]
            glyph: Icons.deleteItem
            tone: Theme.error
            onTriggered: root.deleteChosen()
        }
    }
}
