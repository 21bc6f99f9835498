pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A scrolling page column: centred, at most 540 wide, 16 of space around its children.
ScrollView {
    id: root
    default property alias children: column.data
    property real bottomSafeArea: 0

    clip: true
    contentWidth: availableWidth
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    Item {
        width: root.availableWidth
        implicitHeight: Math.max(column.implicitHeight + 32 + root.bottomSafeArea, root.availableHeight)
        ColumnLayout {
            id: column
            x: (parent.width - width) / 2
            y: 16
            width: Math.min(540, parent.width) - 32
            spacing: 12
        }
    }
}
