pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Theme

// A round button showing one glyph of the icon font; its label is the tooltip and the name a
// screen reader reads.
AppButton {
    id: root
    property color color: Theme.onSurfaceVariant
    // Arrows and other directional glyphs turn around for right-to-left text.
    property bool mirrorInRightToLeft: false

    kind: AppButton.Icon
    iconColor: root.color
    mirrorGlyph: root.mirrorInRightToLeft
}
