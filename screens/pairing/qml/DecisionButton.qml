pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// A large filled button of the approval page: an icon and its label in white on `fill`;
// pressed, hovered and focused states lay the white foreground over it at 10, 8 and 10 %.
Button {
    id: root
    property color fill
    property string glyph
    property int glyphSize: 40
    readonly property color foreground: "white"

    focusPolicy: Qt.StrongFocus
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: RowLayout {
        spacing: 12
        Item { Layout.fillWidth: true }
        Text {
            text: root.glyph
            font.family: Icons.fontFamily
            font.pixelSize: root.glyphSize
            color: root.foreground
        }
        Label {
            text: root.text
            textFormat: Text.PlainText
            font: root.font
            color: root.foreground
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: 20
        color: root.fill
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.foreground
            opacity: root.pressed ? 0.10 : root.hovered ? 0.08 : root.visualFocus ? 0.10 : 0
        }
        border.width: root.visualFocus ? 3 : 0
        border.color: Theme.onSurface
    }
}
