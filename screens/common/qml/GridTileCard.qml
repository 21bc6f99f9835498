pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// The card of a grid cell: raised, rounded, outlined in the primary colour and clipped to
// its shape, with the face (its children) filling it and the whole card answering tap and
// long press.
AbstractButton {
    id: root
    default property alias face: clipFrame.data
    signal longPressed()

    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    Accessible.onPressAction: clicked()
    onPressAndHold: longPressed()

    background: Rectangle {
        radius: 16
        color: Theme.tintedSurface
        border.width: 1
        border.color: Theme.withAlpha(Theme.primary, 0.5)
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: parent.radius
            color: Theme.withAlpha(Theme.shadow, 0.18)
        }
    }
    // The ids below make the content immediate rather than deferred, which it is meant to be.
    // qmllint disable deferred-property-id
    contentItem: Item {
        Rectangle {
            // Faces round their own corners; the frame keeps them inside the card.
            id: clipFrame
            anchors.fill: parent
            anchors.margins: 1
            radius: 15
            clip: true
            color: "transparent"
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.onSurface
            opacity: root.down ? 0.12 : root.hovered ? 0.06 : 0
        }
    }
}
