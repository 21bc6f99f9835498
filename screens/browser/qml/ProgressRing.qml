pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quorvane.Theme

// A circular progress indicator: the arc of `fraction`, or a spinning one while it is
// unknown (below 0).
Item {
    id: root
    property real fraction: -1
    property real stroke: 3

    BusyIndicator {
        anchors.fill: parent
        visible: root.fraction < 0
        running: visible
        padding: 0
    }
    Shape {
        anchors.fill: parent
        visible: root.fraction >= 0
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Theme.withAlpha(Theme.primary, 0.2)
            strokeWidth: root.stroke
            fillColor: "transparent"
            PathAngleArc {
                centerX: root.width / 2
                centerY: root.height / 2
                radiusX: (root.width - root.stroke) / 2
                radiusY: (root.height - root.stroke) / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: Theme.primary
            strokeWidth: root.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.width / 2
                centerY: root.height / 2
                radiusX: (root.width - root.stroke) / 2
                radiusY: (root.height - root.stroke) / 2
                startAngle: -90
                sweepAngle: 360 * Math.max(0, Math.min(1, root.fraction))
            }
        }
    }
}
