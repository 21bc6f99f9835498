import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Theme

// A round button showing one glyph of the icon font; its label is the tooltip and the name a
// screen reader reads.
ToolButton {
    id: root
    property string glyph
    property string label
    property color color: Theme.onSurfaceVariant
    // Arrows and other directional glyphs turn around for right-to-left text.
    property bool mirrorInRightToLeft: false

    implicitWidth: 48
    implicitHeight: 48
    focusPolicy: Qt.StrongFocus
    text: glyph
    font.family: Icons.fontFamily
    font.pixelSize: 24
    Material.foreground: root.color
    ToolTip.visible: (hovered || visualFocus) && label !== ""
    ToolTip.text: label
    ToolTip.delay: 600
    Accessible.name: label
    Accessible.role: Accessible.Button
    Accessible.onPressAction: clicked()
    transform: Scale {
        origin.x: root.width / 2
        xScale: root.mirrorInRightToLeft && root.LayoutMirroring.enabled ? -1 : 1
    }
}
