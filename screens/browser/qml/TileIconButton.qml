import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quorvane.Theme

// The round glyph button at a tile's trailing edge: the shared icon button's look, made on the
// bare button type so that a page of tiles stays cheap to build. Its fill and state layer
// exist only while hovered, pressed or focused, and its tooltip (when it has one) only while
// it shows.
T.AbstractButton {
    id: root
    // A glyph of the icon font.
    property string glyph
    property color color: Theme.onSurfaceVariant
    // What a screen reader calls it.
    property string label
    // Shown over the button while hovered or focused; none when empty.
    property string tip

    focusPolicy: Qt.StrongFocus
    padding: 12
    implicitWidth: 48
    implicitHeight: 48
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Text {
        text: root.glyph
        font.family: Icons.fontFamily
        font.pixelSize: 24
        color: root.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        // The state layer of the shared icon button: the glyph's colour over no fill. Square
        // while hidden: a hidden rounded rectangle still draws its corners.
        visible: root.enabled && (root.hovered || root.pressed || root.visualFocus)
        radius: visible ? width / 2 : 0
        color: Theme.withAlpha(root.color, root.pressed || root.visualFocus ? 0.10 : 0.08)
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.onSurface
    }
    // qmllint disable unqualified
    Loader {
        active: root.tip !== "" && (root.hovered || root.visualFocus)
        sourceComponent: ToolTip {
            parent: root
            visible: true
            delay: 600
            text: root.tip
        }
    }
    // qmllint enable unqualified
}
