pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Transfers

// Lets a file's tile be dragged out of the browser with the mouse. It belongs on the item that
// takes the tile's presses (declared in it, or `parent` set to it): a handler there sees the
// press before the item does and leaves it to the item, so tap, long press, selection and the
// menu stay the tile's; a pull past the drag distance takes the gesture over, and the list's
// flick cannot take it back. While the drag runs, `tile` is at half opacity. Folders are not
// dragged (`enabled: false`).
DragHandler {
    id: root
    // The tile's BrowserPageSession and the entry's download key.
    required property QtObject session
    required property string entryKey
    // What fades while the drag runs: the item the handler is on, unless given.
    property Item tile: parent

    target: null
    acceptedDevices: PointerDevice.Mouse
    acceptedButtons: Qt.LeftButton
    grabPermissions: PointerHandler.CanTakeOverFromAnything

    readonly property BrowserFileDrag drag: BrowserFileDrag {
        session: root.session
        entryKey: root.entryKey
    }

    onActiveChanged: {
        if (!active) {
            drag.end()
            // The button under the handler saw the gesture's moves and counts itself pressed;
            // after a platform drag no release of its own comes.
            Qt.callLater(() => root.drag.endPress(root.parent))
            return
        }
        drag.begin()
        const tile = root.tile
        if (tile && tile.width > 0) {
            const width = Math.min(tile.width, 320)
            tile.grabToImage(result => root.drag.setPicture(result.image),
                             Qt.size(width, width * tile.height / tile.width))
        }
    }

    readonly property Connections dragEnd: Connections {
        target: root.drag
        function onDraggingChanged() {
            if (!root.drag.dragging)
                root.drag.endPress(root.parent)
        }
    }

    property real tileOpacity: drag.dragging ? 0.5 : 1
    Behavior on tileOpacity {
        NumberAnimation { duration: 250; easing.type: Easing.Linear }
    }
    readonly property Binding fade: Binding {
        target: root.tile
        property: "opacity"
        value: root.tileOpacity
    }
}
