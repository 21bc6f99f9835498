pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Quorvane.Theme

// A folder's crumb: the look of AppButton's text kind made on the bare button type. Every
// folder opened makes one, and the style's button was nearly half of its cost. It answers a
// screen reader's press as AppButton does.
T.AbstractButton {
    id: root
    readonly property color labelColor: root.enabled ? Theme.primary
                                                     : Theme.withAlpha(Theme.onSurface, 0.38)

    focusPolicy: Qt.StrongFocus
    leftPadding: 12
    rightPadding: 12
    // From the whole label, rounded up with a little room: a fractional width would elide a
    // label that fits. A longer title is elided at the widest a crumb gets.
    implicitWidth: Math.min(240, Math.ceil(implicitContentWidth) + leftPadding + rightPadding + 2)
    implicitHeight: 40
    font: Theme.labelLarge

    Accessible.role: Accessible.Button
    Accessible.name: root.text
    Accessible.onPressAction: if (root.enabled) root.clicked()
    Keys.onReturnPressed: if (root.enabled) root.clicked()
    Keys.onEnterPressed: if (root.enabled) root.clicked()

    contentItem: Item { // qmllint disable deferred-property-id
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        // Placed as AppButton places its label, so that both draw it on the same pixels.
        Text {
            id: label
            objectName: "buttonLabel"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: root.font
            color: root.labelColor
        }
    }
    background: Rectangle {
        objectName: "buttonFill"
        radius: height / 2
        color: "transparent"
        // The state layer, as on AppButton.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.labelColor
            opacity: !root.enabled ? 0 : root.pressed ? 0.10 : root.visualFocus ? 0.10
                                                         : root.hovered ? 0.08 : 0
        }
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.onSurface
    }
}
