pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// A filter chip: an optional device icon and a one-line label. The chosen chip is filled
// and has no border.
AbstractButton {
    id: root
    property string label
    property string fullLabel: label
    property string glyph
    property bool chosen: false

    implicitHeight: 36
    implicitWidth: implicitContentWidth + 24
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: fullLabel
    Accessible.checkable: true
    Accessible.checked: chosen
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()

    background: Rectangle {
        radius: 8
        color: root.chosen ? Theme.secondaryContainer : "transparent"
        border.width: root.visualFocus ? 2 : root.chosen ? 0 : 1
        border.color: root.visualFocus ? Theme.primary : Theme.outlineVariant
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onSurface
            opacity: root.down ? 0.12 : root.hovered ? 0.06 : 0
        }
    }
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        RowLayout {
            anchors.centerIn: parent
            spacing: 8
            Text {
                visible: root.glyph !== ""
                text: root.glyph
                font.family: Icons.fontFamily
                font.pixelSize: 20
                color: root.chosen ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
            }
            Label {
                text: root.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.labelLarge
                color: root.chosen ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
            }
        }
    }
}
