pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtTest
import Quorvane.Screens.Transfers

// The drag-out handler on a tile leaves the tile its tap and long press, takes a pull past the
// drag distance in any direction (the list's flick does not take it), and does nothing for a
// folder, whose pull still flicks the list.
Item {
    width: 400
    height: 400

    ListView {
        id: list
        anchors.fill: parent
        model: 30
        property int taps: 0
        property int holds: 0
        delegate: ItemDelegate {
            id: row
            required property int index
            readonly property bool isFolder: index === 0
            property alias dragger: dragger
            width: ListView.view.width
            height: 60
            text: "entry " + index
            onClicked: list.taps++
            onPressAndHold: list.holds++
            BrowserFileDragItem {
                id: dragger
                session: null
                entryKey: "k" + row.index
                enabled: !row.isFolder
            }
        }
    }

    // A grid cell: the card takes the presses, the whole cell fades.
    Item {
        id: cell
        x: 250
        y: 250
        width: 140
        height: 140
        property int taps: 0
        AbstractButton {
            id: card
            anchors.fill: parent
            anchors.margins: 6
            onClicked: cell.taps++
        }
        BrowserFileDragItem {
            id: cellDragger
            parent: card
            tile: cell
            session: null
            entryKey: "cell"
        }
    }

    // A TestCase is not shown itself: the scene is its sibling.
    TestCase {
        name: "FileDragGestures"
        when: windowShown

        function row(i) {
            return list.itemAtIndex(i);
        }

        function pull(item, dx, dy) {
            mousePress(item, 40, 30);
            for (let step = 1; step <= 8; ++step) {
                mouseMove(item, 40 + dx * step / 8, 30 + dy * step / 8);
                wait(10);
            }
        }

        function init() {
            list.taps = 0;
            list.holds = 0;
            cell.taps = 0;
            list.contentY = 0;
            wait(0);
        }

        function test_tapAndLongPressStayTheTiles() {
            mouseClick(row(2), 40, 30);
            compare(list.taps, 1);
            mousePress(row(2), 40, 30);
            wait(Qt.styleHints.mousePressAndHoldInterval + 200);
            mouseRelease(row(2), 40, 30);
            compare(list.holds, 1);
            compare(list.taps, 1);
            mouseClick(card, 40, 30);
            compare(cell.taps, 1);
            compare(cellDragger.tile, cell);
            compare(row(2).dragger.tile, row(2));
        }

        function test_aPullTakesTheGestureAndTheListStays_data() {
            return [{
                    "tag": "down",
                    "dx": 0,
                    "dy": 80
                }, {
                    "tag": "up",
                    "dx": 0,
                    "dy": -80
                }, {
                    "tag": "sideways",
                    "dx": 80,
                    "dy": 0
                }];
        }
        function test_aPullTakesTheGestureAndTheListStays(data) {
            list.contentY = 300;
            wait(0);
            const target = row(7);
            pull(target, data.dx, data.dy);
            verify(target.dragger.active);
            compare(list.contentY, 300);
            mouseRelease(target, 40 + data.dx, 30 + data.dy);
            verify(!target.dragger.active);
            // The row is not left pressed (after a platform drag no release reaches it).
            tryCompare(target, "pressed", false);
            compare(list.taps, 0);
            compare(target.opacity, 1);
            // The card too.
            pull(card, 60, 0);
            verify(cellDragger.active);
            mouseRelease(card, 100, 30);
            tryCompare(card, "pressed", false);
            compare(cell.taps, 0);
        }

        function test_aFolderIsNotDraggedAndItsPullFlicksTheList() {
            pull(row(0), 0, -120);
            verify(!row(0).dragger.active);
            mouseRelease(row(0), 40, -90);
            verify(list.contentY > 0);
            compare(list.taps, 0);
        }
    }
}
