pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Shell
import Quorvane.Theme

// The handle that moves a row of a ReorderableCardList: a press starts the drag at once.
// From the keyboard, Control with Up or Down moves the row by one place; a screen reader
// is told so, and its scroll-up and scroll-down actions move the row too.
Item {
    id: root
    // The row's `reorderRow` (set by the list on each of its rows).
    property var row: null
    property string label: App.texts.texts["devices.dragToReorder"]

    implicitWidth: 56
    implicitHeight: 48
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: App.texts.texts["devices.reorderKeysHint"]
    Accessible.onScrollUpAction: if (row) row.moveBy(-1)
    Accessible.onScrollDownAction: if (row) row.moveBy(1)
    Keys.onPressed: event => {
        if (!row || !(event.modifiers & Qt.ControlModifier)) return
        if (event.key === Qt.Key_Up) { row.moveBy(-1); event.accepted = true }
        else if (event.key === Qt.Key_Down) { row.moveBy(1); event.accepted = true }
    }

    Rectangle {
        width: 48
        height: 48
        radius: 24
        color: "transparent"
        border.width: root.activeFocus ? 2 : 0
        border.color: Theme.primary
        Text {
            anchors.centerIn: parent
            text: Icons.dragHandle
            font.family: Icons.fontFamily
            font.pixelSize: 28
            color: Theme.onSurfaceVariant
        }
    }

    MouseArea {
        id: grab
        width: 48
        height: 48
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        hoverEnabled: true
        preventStealing: true
        onPressed: mouse => { if (root.row) root.row.startDrag(mapToItem(root.row, mouse.x, mouse.y).y) }
        onPositionChanged: mouse => { if (pressed && root.row) root.row.dragTo(mapToItem(root.row.parent, mouse.x, mouse.y).y) }
        onReleased: if (root.row) root.row.endDrag()
        onCanceled: if (root.row) root.row.endDrag()
    }
}
