pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// A rounded card on the surface colour, raised by a soft edge below it.
Rectangle {
    id: root
    radius: 16
    color: Theme.surface
    border.width: 1

    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: root.radius
        color: Theme.withAlpha(Theme.shadow, 0.18)
    }
}
