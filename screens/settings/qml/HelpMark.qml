pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// The help icon of a form field: its explanation shows as a tooltip and is its accessible name.
Label {
    id: mark
    required property string help
    text: Icons.help
    font.family: Icons.fontFamily
    font.pixelSize: 20
    color: Theme.onSurfaceVariant
    ToolTip.visible: hoverArea.containsMouse
    ToolTip.text: help
    Accessible.role: Accessible.StaticText
    Accessible.name: help
    MouseArea { id: hoverArea; anchors.fill: parent; hoverEnabled: true }
}
