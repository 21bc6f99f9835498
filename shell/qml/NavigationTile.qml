pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Theme

// One destination: an icon and a label on a pill that is filled while selected. A tab button,
// so that screen readers see a tab (Qt 6.4 controls ignore a role set from QML).
TabButton {
    id: root
    property string label
    property string glyph
    property bool selected: false
    property color tint: selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant

    leftInset: 12
    rightInset: 12
    leftPadding: 28
    rightPadding: 28
    implicitHeight: 56
    focusPolicy: Qt.StrongFocus
    // Selection follows the home layout's current tab, not the button's own checked state.
    checkable: false
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: selected
    // Qt 6.4's tab buttons answer no press action of a screen reader.
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        x: root.leftInset
        width: root.width - root.leftInset - root.rightInset
        height: root.height
        radius: height / 2
        color: root.selected ? Theme.secondaryContainer
                             : (root.hovered || root.visualFocus ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.08) : "transparent")
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.primary
    }
    contentItem: RowLayout {
        spacing: 12
        Text {
            text: root.glyph
            font.family: Icons.fontFamily
            font.pixelSize: 24
            color: root.tint
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.labelLarge
            color: root.tint
        }
    }
}
