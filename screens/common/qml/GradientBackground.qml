pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Quorvane.Theme

// The page background: the theme's turned gradient. A bar over a page passes the page's size
// and its own offset in it, so that it shows exactly the part of the background behind it.
Item {
    id: root
    property real pageWidth: width
    property real pageHeight: height
    property real offsetX: 0
    property real offsetY: 0
    readonly property var spec: Theme.backgroundGradient(pageWidth, pageHeight,
                                                         LayoutMirroring.enabled)

    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        clip: true
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                spread: ShapeGradient.PadSpread
                x1: root.spec.x1 - root.offsetX
                y1: root.spec.y1 - root.offsetY
                x2: root.spec.x2 - root.offsetX
                y2: root.spec.y2 - root.offsetY
                GradientStop { position: root.spec.stops[0].position; color: root.spec.stops[0].color }
                GradientStop { position: root.spec.stops[1].position; color: root.spec.stops[1].color }
                GradientStop { position: root.spec.stops[2].position; color: root.spec.stops[2].color }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
