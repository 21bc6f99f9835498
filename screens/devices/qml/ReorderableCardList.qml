pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQml.Models
import Quorvane.Screens.Devices
import Quorvane.Theme

// A vertical list of cards that the user reorders by the rows' drag handles. It keeps its
// own order of the items: handing it a different model starts from the model's order again.
// A dragged row is lifted (its elevation rises to 6) and follows the pointer over the others;
// on the drop it moves at once and the list reports the row's old index and its final index,
// DeviceRules.finalIndex of the drop position (which still counts the dragged row).
// Each row (an instance of `rowDelegate`) declares `required property var reorderRow`, set
// to its holder: `rowModel` (the item's roles), `rowIndex` (its place in the list), `lifted`
// while dragged, and the calls that a ReorderDragHandle makes.
ListView {
    id: root
    property var items: null
    property Component rowDelegate
    property bool dragging: false
    // The corner radius of a lifted row's shadow (the rows' own shape).
    property real liftedRadius: 16
    signal moveRequested(int from, int to)

    // Where a row whose middle lies at `y` (content coordinates) would be dropped: the number
    // of rows, the dragged one at its old place included, whose middle lies above.
    function dropPositionAt(y) {
        let position = 0
        for (let i = 0; i < visual.items.count; ++i) {
            const item = root.itemAtIndex(i)
            if (item && item.y + item.height / 2 < y) position = i + 1
        }
        return position
    }

    interactive: !dragging
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    model: DelegateModel {
        id: visual
        model: root.items
        delegate: Item {
            id: wrapper
            // The item's roles; a list of any roles, so taken whole.
            required property var model
            property var rowModel: wrapper.model
            readonly property int rowIndex: DelegateModel.itemsIndex
            property bool lifted: false
            property int dragFrom: -1
            property real grabOffset: 0
            // The row's offset from its place while it follows the pointer.
            property real dragOffset: 0
            property real elevation: lifted ? 6 : 0
            Behavior on elevation {
                NumberAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
            }

            property Item row: null
            width: ListView.view ? ListView.view.width : 0
            height: row ? row.height : 0
            z: lifted ? 10 : 0
            Component.onCompleted: {
                row = root.rowDelegate.createObject(wrapper, { reorderRow: wrapper })
                if (row) {
                    row.width = Qt.binding(() => wrapper.width)
                    row.y = Qt.binding(() => wrapper.dragOffset)
                }
            }

            // The lifted row's shadow, under the row wherever it is.
            Rectangle {
                objectName: "liftShadow"
                z: -1
                x: 0
                y: wrapper.dragOffset + wrapper.elevation / 2
                width: wrapper.width
                height: wrapper.height
                radius: root.liftedRadius
                visible: wrapper.elevation > 0
                color: Theme.withAlpha(Theme.shadow, 0.04 * wrapper.elevation)
            }

            function moveTo(target) {
                target = Math.max(0, Math.min(visual.items.count - 1, target))
                if (target !== rowIndex) visual.items.move(rowIndex, target)
            }
            function moveBy(delta) {
                const from = rowIndex
                // One place up is the drop position above the row above; one down, the one
                // below the row below.
                const position = delta < 0 ? from + delta : from + delta + 1
                if (position < 0 || position > visual.items.count) return
                const to = DeviceRules.finalIndex(from, position)
                moveTo(to)
                if (rowIndex !== from) root.moveRequested(from, rowIndex)
            }
            function startDrag(yInRow) {
                dragFrom = rowIndex
                grabOffset = yInRow
                dragOffset = 0
                lifted = true
                root.dragging = true
            }
            function dragTo(yInContent) {
                if (!lifted) return
                dragOffset = yInContent - grabOffset - wrapper.y
            }
            function endDrag() {
                if (!lifted) return
                const position = root.dropPositionAt(wrapper.y + dragOffset + height / 2)
                lifted = false
                root.dragging = false
                dragOffset = 0
                const from = dragFrom
                dragFrom = -1
                const to = DeviceRules.finalIndex(from, position)
                moveTo(to)
                if (rowIndex !== from) root.moveRequested(from, rowIndex)
            }
        }
    }
}
