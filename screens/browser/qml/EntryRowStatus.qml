pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// A download's ring in a list row: its fraction (indeterminate while unknown) with the
// percentage in the middle.
Item {
    id: root
    // -1 while unknown.
    property real fraction: -1

    implicitWidth: 40
    implicitHeight: 40
    Accessible.ignored: true

    ProgressRing {
        anchors.fill: parent
        fraction: root.fraction
        stroke: 3
    }
    Label {
        anchors.centerIn: parent
        visible: root.fraction >= 0
        text: Math.round(root.fraction * 100) + "%"
        font.family: Theme.labelSmall.family
        font.pixelSize: 9
        color: Theme.onSurface
    }
}
