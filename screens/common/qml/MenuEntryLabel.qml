pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// The icon and label of one menu entry: the icon centred in a 24 by 24 box, 12 of space, then
// the label. With `tone` given, both take it (the error colour of a delete entry).
Row {
    id: root
    property string label
    property string glyph
    property color tone: "transparent"
    // Directional glyphs turn around for right-to-left text.
    property bool mirrorGlyph: false
    readonly property bool toned: tone.a > 0

    spacing: 12
    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        Text {
            anchors.centerIn: parent
            text: root.glyph
            font.family: Icons.fontFamily
            font.pixelSize: 22
            color: root.toned ? root.tone : Theme.onSurfaceVariant
            transform: Scale {
                origin.x: 11
                xScale: root.mirrorGlyph && root.LayoutMirroring.enabled ? -1 : 1
            }
            Accessible.ignored: true
        }
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        font: Theme.bodyLarge
        color: root.toned ? root.tone : Theme.onSurface
    }
}
