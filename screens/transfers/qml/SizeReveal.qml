pragma ComponentBehavior: Bound
import QtQuick

// Shows its one child by growing from no height to the child's, and hides it by shrinking
// back, over 500 ms with the ease-in-out curve; the child is cut at the edge meanwhile and
// leaves the focus chain and the accessibility tree once fully hidden.
Item {
    id: reveal
    property bool shown: false
    // The space kept below the child while it shows.
    property real gap: 0
    default property Item content
    readonly property int duration: 500
    readonly property real fullHeight: content ? content.implicitHeight + gap : 0

    implicitHeight: shown ? fullHeight : 0
    clip: height < fullHeight
    visible: height > 0
    children: content ? [content] : []
    onContentChanged: if (content) content.width = Qt.binding(() => reveal.width)

    Behavior on implicitHeight {
        id: slide
        NumberAnimation {
            duration: reveal.duration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
        }
    }
}
