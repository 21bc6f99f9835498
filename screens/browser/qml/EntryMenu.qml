pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The menu of one entry: the items the entry rules give, in their order; delete is set off
// by a divider and drawn in the error colour.
Menu {
    id: root
    required property var actions
    signal chosen(int action)

    readonly property var texts: App.texts.texts
    readonly property var labels: [texts["transfers.download"], texts["transfers.retryDownload"],
        texts["common.open"], texts["common.share"], texts["common.save"],
        texts["browser.rename"], texts["common.delete"]]
    readonly property var glyphs: [Icons.download, Icons.refresh, Icons.openLocal, Icons.share,
        Icons.save, Icons.edit, Icons.deleteItem]

    Instantiator {
        model: root.actions
        delegate: MenuItem {
            id: item
            required property int modelData
            readonly property bool destructive: modelData === EntryRules.MenuDelete
            objectName: "entryMenu_" + modelData
            background: MenuEntryBackground { entry: item }
            height: 48
            text: root.labels[modelData]
            Accessible.name: text
            // A press from a screen reader acts as a click: the item's action, then the menu
            // closes (emitting triggered alone leaves it open).
            Accessible.onPressAction: {
                triggered()
                root.dismiss()
            }
            onTriggered: root.chosen(modelData)
            topInset: destructive ? 1 : 0
            contentItem: Row {
                spacing: 12
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.glyphs[item.modelData]
                    font.family: Icons.fontFamily
                    font.pixelSize: 22
                    color: item.destructive ? Theme.error : Theme.onSurfaceVariant
                    transform: Scale {
                        origin.x: 11
                        xScale: item.modelData === EntryRules.MenuOpen && item.LayoutMirroring.enabled ? -1 : 1
                    }
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: item.text
                    font: Theme.bodyLarge
                    color: item.destructive ? Theme.error : Theme.onSurface
                }
            }
            Rectangle {
                // The divider before delete.
                visible: item.destructive
                x: 12
                width: item.width - 24
                height: 1
                color: Theme.outlineVariant
            }
        }
        onObjectAdded: (index, object) => root.insertItem(index, object)
        onObjectRemoved: (index, object) => root.removeItem(object)
    }
}
