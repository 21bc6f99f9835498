pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Theme

// The action bar at the bottom of a page: a fade from the page colour over the content and
// one wide filled button. Without an action the button is disabled.
Item {
    id: root
    property var bounds: Theme.contentBounds(width)
    property var metrics: Theme.bottomBarMetrics()
    property color color: Theme.surface
    property alias text: button.text
    property bool hasAction: true
    // A spinner in place of the label (the button is disabled meanwhile).
    property bool busy: false
    // A new label cross-fades over the old one over this many milliseconds.
    property alias labelFadeMs: button.textFadeMs
    signal pressed()
    function takeFocus() { button.forceActiveFocus(Qt.TabFocusReason) }

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    implicitHeight: 8 + metrics.barHeight + metrics.bottomPadding

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0) }
            GradientStop { position: 0.5; color: root.color }
            GradientStop { position: 1.0; color: root.color }
        }
    }

    AppButton {
        id: button
        objectName: "bottomBarButton"
        x: root.bounds.leftMargin + 16
        y: 8
        width: root.width - root.bounds.leftMargin - root.bounds.rightMargin - 32
        height: root.metrics.barHeight
        enabled: root.hasAction && !root.busy
        busy: root.busy
        kind: AppButton.Bar
        font: Theme.titleSized
        onClicked: root.pressed()
    }
}
