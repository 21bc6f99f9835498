pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Shell
import Quorvane.Theme

// The destinations of the drawer and of the side panel: the five tabs with a divider before
// settings and, when offered, the restart destination after a divider.
ColumnLayout {
    id: root
    property var tabs: []
    property int currentTab: 0
    property bool restartOffered: false
    property string restartLabel
    property string accessibleName
    signal picked(int index)
    // Up and Down move between the destinations, as in any tab bar.
    function focusTile(index) {
        const tiles = []
        for (let i = 0; i < destinations.count; ++i) {
            const slot = destinations.itemAt(i) as ColumnLayout
            if (slot) tiles.push(slot.children[1])
        }
        if (restartTile.visible) tiles.push(restartTile)
        if (tiles.length === 0) return
        const tile = tiles[(index + tiles.length) % tiles.length] as Item
        tile.forceActiveFocus(Qt.TabFocusReason)
    }

    spacing: 0
    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibleName

    Repeater {
        id: destinations
        model: root.tabs
        delegate: ColumnLayout {
            id: tab
            required property var modelData
            required property int index
            Layout.fillWidth: true
            spacing: 0
            Rectangle {
                visible: tab.index === 3
                Layout.fillWidth: true
                Layout.leftMargin: 28
                Layout.rightMargin: 28
                Layout.topMargin: 17
                Layout.bottomMargin: 18
                implicitHeight: 1
                color: Theme.outlineVariant
            }
            NavigationTile {
                Layout.fillWidth: true
                objectName: "destination" + tab.index
                label: tab.modelData.name
                glyph: tab.index === root.currentTab ? tab.modelData.selectedIcon : tab.modelData.icon
                selected: tab.index === root.currentTab
                onClicked: root.picked(tab.index)
                Keys.onUpPressed: root.focusTile(tab.index - 1)
                Keys.onDownPressed: root.focusTile(tab.index + 1)
            }
        }
    }
    Rectangle {
        visible: root.restartOffered
        Layout.fillWidth: true
        Layout.leftMargin: 28
        Layout.rightMargin: 28
        Layout.topMargin: 17
        Layout.bottomMargin: 18
        implicitHeight: 1
        color: Theme.outlineVariant
    }
    NavigationTile {
        id: restartTile
        visible: root.restartOffered
        Layout.fillWidth: true
        objectName: "restartDestination"
        label: root.restartLabel
        glyph: Icons.restart
        tint: Theme.error
        onClicked: root.picked(5)
        Keys.onUpPressed: root.focusTile(destinations.count - 1)
        Keys.onDownPressed: root.focusTile(0)
    }
}
