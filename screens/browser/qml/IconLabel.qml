pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// A button's content: a glyph and a label side by side in the primary colour (muted while
// the button is disabled).
Row {
    id: root
    required property string glyph
    required property string label
    property bool active: true
    spacing: 8
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.glyph
        font.family: Icons.fontFamily
        font.pixelSize: 20
        color: root.active ? Theme.primary : Theme.withAlpha(Theme.onSurface, 0.38)
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        font: Theme.labelLarge
        color: root.active ? Theme.primary : Theme.withAlpha(Theme.onSurface, 0.38)
    }
}
