pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQml.Models

// A vertical list of cards that the user reorders by the rows' drag handles. It keeps its
// own order of the items: handing it a different model starts from the model's order again.
// On a drop it moves the row at once and reports the row's old index and its final index
// (a drop below the row's old place counts the row itself, so that position is one less).
// Each row (an instance of `rowDelegate`) declares `required property var reorderRow`, set
// to its holder: `rowModel` (the item's roles), `rowIndex` (its place in the list), `lifted`
// while dragged, and the calls that a ReorderDragHandle makes.
ListView {
    id: root
    property var items: null
    property Component rowDelegate
    property bool dragging: false
    signal moveRequested(int from, int to)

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

            property Item row: null
            width: ListView.view ? ListView.view.width : 0
            height: row ? row.height : 0
            z: lifted ? 10 : 0
            Component.onCompleted: {
                row = root.rowDelegate.createObject(wrapper, { reorderRow: wrapper })
                if (row) row.width = Qt.binding(() => wrapper.width)
            }

            function moveTo(target) {
                target = Math.max(0, Math.min(visual.items.count - 1, target))
                if (target !== rowIndex) visual.items.move(rowIndex, target)
            }
            function moveBy(delta) {
                const from = rowIndex
                moveTo(from + delta)
                if (rowIndex !== from) root.moveRequested(from, rowIndex)
            }
            function startDrag(yInRow) {
                dragFrom = rowIndex
                grabOffset = yInRow
                lifted = true
                root.dragging = true
            }
            function dragTo(yInContent) {
                if (!lifted) return
                const over = root.indexAt(width / 2, yInContent)
                if (over >= 0) moveTo(over)
            }
            function endDrag() {
                if (!lifted) return
                lifted = false
                root.dragging = false
                if (dragFrom >= 0 && rowIndex !== dragFrom) root.moveRequested(dragFrom, rowIndex)
                dragFrom = -1
            }
        }
    }
}
