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
    // The drag and its fade are made at the tile's first pull: a page of tiles carries none.
    property BrowserFileDrag drag: null
    property NumberAnimation fade: null

    readonly property Component dragMaker: Component {
        BrowserFileDrag {
            session: root.session
            entryKey: root.entryKey
        }
    }
    readonly property Component fadeMaker: Component {
        NumberAnimation {
            target: root.tile
            property: "opacity"
            duration: 250
            easing.type: Easing.Linear
        }
    }

    target: null
    acceptedDevices: PointerDevice.Mouse
    acceptedButtons: Qt.LeftButton
    grabPermissions: PointerHandler.CanTakeOverFromAnything

    function endPress() {
        if (drag)
            drag.endPress(root.parent)
    }

    function followDrag() {
        if (!fade)
            fade = fadeMaker.createObject(root) as NumberAnimation
        fade.stop()
        fade.to = drag.dragging ? 0.5 : 1
        fade.start()
        if (!drag.dragging)
            endPress()
    }

    onActiveChanged: {
        if (!active) {
            if (drag)
                drag.end()
            // The button under the handler saw the gesture's moves and counts itself pressed;
            // after a platform drag no release of its own comes.
            Qt.callLater(endPress)
            return
        }
        if (!drag) {
            drag = dragMaker.createObject(root) as BrowserFileDrag
            drag.draggingChanged.connect(followDrag)
        }
        drag.begin()
        const tile = root.tile
        if (tile && tile.width > 0) {
            const width = Math.min(tile.width, 320)
            tile.grabToImage(result => root.drag.setPicture(result.image),
                             Qt.size(width, width * tile.height / tile.width))
        }
    }
}
