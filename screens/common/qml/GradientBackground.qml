pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Common
import Quorvane.Theme

// The page background: the theme's turned gradient, over `baseColor` when one is given (the
// page's surface: the background is then opaque). A bar over a page passes the page's size
// and its own offset in it, so that it shows exactly the part of the background behind it.
GradientFill {
    id: root
    property real pageWidth: width
    property real pageHeight: height
    property real offsetX: 0
    property real offsetY: 0
    readonly property var spec: Theme.backgroundGradient(pageWidth, pageHeight,
                                                         LayoutMirroring.enabled)

    Accessible.ignored: true
    start: Qt.point(spec.x1 - offsetX, spec.y1 - offsetY)
    end: Qt.point(spec.x2 - offsetX, spec.y2 - offsetY)
    stops: spec.stops
}
