pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// The background of a bar lying over a page painted with GradientBackground: the surface
// colour, then the page's gradient as seen from the bar, a little translucent.
Item {
    id: root
    property real pageWidth: width
    property real pageHeight: height
    property real offsetX: 0
    property real offsetY: 0
    property color color: Theme.surface

    Accessible.ignored: true
    opacity: Theme.dark ? 0.93 : 0.95

    Rectangle { anchors.fill: parent; color: root.color }
    GradientBackground {
        anchors.fill: parent
        pageWidth: root.pageWidth
        pageHeight: root.pageHeight
        offsetX: root.offsetX
        offsetY: root.offsetY
    }
}
