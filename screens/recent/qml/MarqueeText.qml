pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// One line of text that is never shrunk: when it does not fit it scrolls sideways at 30
// pixels a second with 40 pixels between repetitions, starting 3 s after it is shown and
// pausing 2 s after each round; each round speeds up over its first second and slows down
// over its last. The last tenth of the line fades into `fadeColor`, also while it stands
// still.
Item {
    id: root
    property string text
    property font font
    property color color
    property color fadeColor
    readonly property bool scrolling: metrics.advanceWidth > width
    readonly property real speed: 30
    readonly property real gap: 40
    readonly property real roundDistance: metrics.advanceWidth + gap
    // Distance covered while speeding up or slowing down: a second at a speed that rises as
    // 1 - (1 - t)^2 averages two thirds of the full speed.
    readonly property real rampDistance: speed * 2 / 3

    implicitHeight: label.implicitHeight
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    TextMetrics {
        id: metrics
        font: root.font
        text: root.text
    }

    Row {
        id: strip
        // Mirrored layouts run the other way: the text starts at the right edge.
        x: root.LayoutMirroring.enabled ? root.width - width + offset : -offset
        property real offset: 0
        spacing: root.gap
        Label {
            id: label
            text: root.text
            textFormat: Text.PlainText
            font: root.font
            color: root.color
            elide: root.scrolling ? Text.ElideNone : Text.ElideRight
            width: root.scrolling ? implicitWidth : root.width
        }
        Label {
            visible: root.scrolling
            text: root.text
            textFormat: Text.PlainText
            font: root.font
            color: root.color
        }
    }

    Rectangle {
        // The fade at the line's end.
        visible: root.scrolling
        width: root.width / 10
        height: root.height
        x: root.LayoutMirroring.enabled ? 0 : root.width - width
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: root.LayoutMirroring.enabled ? root.fadeColor : Qt.rgba(root.fadeColor.r, root.fadeColor.g, root.fadeColor.b, 0) }
            GradientStop { position: 1; color: root.LayoutMirroring.enabled ? Qt.rgba(root.fadeColor.r, root.fadeColor.g, root.fadeColor.b, 0) : root.fadeColor }
        }
    }

    SequentialAnimation {
        id: motion
        running: root.scrolling && root.visible
        onRunningChanged: if (!running) strip.offset = 0
        PauseAnimation { duration: 3000 }
        SequentialAnimation {
            loops: Animation.Infinite
            NumberAnimation {
                target: strip; property: "offset"; from: 0; to: root.rampDistance; duration: 1000
                easing.type: Easing.BezierSpline; easing.bezierCurve: [1 / 3, 0, 2 / 3, 0.5, 1, 1]
            }
            NumberAnimation {
                target: strip; property: "offset"
                from: root.rampDistance; to: root.roundDistance - root.rampDistance
                duration: Math.max(0, (root.roundDistance - 2 * root.rampDistance) / root.speed * 1000)
            }
            NumberAnimation {
                target: strip; property: "offset"
                from: root.roundDistance - root.rampDistance; to: root.roundDistance; duration: 1000
                easing.type: Easing.BezierSpline; easing.bezierCurve: [1 / 3, 0.5, 2 / 3, 1, 1, 1]
            }
            // The second copy now stands where the first began.
            PropertyAction { target: strip; property: "offset"; value: 0 }
            PauseAnimation { duration: 2000 }
        }
    }
}
