pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Theme

// The round glyph button at a tile's trailing edge: the shared icon button's look and
// behaviour (pointer, keyboard, screen reader) on a glyph icon that handles the pointer and
// the keys itself, so that a page of tiles stays cheap to build. The button is its glyph and
// state layer, one shared picture; its tooltip (when it has one) is made the first time it
// shows. Sized by its user.
GlyphButton {
    id: root
    // The glyph (of the icon font) and its colour are the icon's own. What a screen reader
    // calls it:
    property string label
    // Shown over the button while hovered or focused; none when empty.
    property string tip
    // Focus comes to it only from the keyboard: a press does not take it.
    readonly property bool visualFocus: activeFocus

    color: Theme.onSurfaceVariant
    family: Icons.fontFamily
    pixelSize: 24
    // The state layer of the shared icon button: the glyph's colour over no fill.
    faceColor: !root.enabled || !(root.hovered || root.pressed || root.visualFocus)
               ? "transparent"
               : Theme.withAlpha(root.color, root.pressed || root.visualFocus ? 0.10 : 0.08)
    ringWidth: root.visualFocus ? 2 : 0
    ringColor: Theme.onSurface
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) clicked()

    onHoveredChanged: showTip(hovered)
    onVisualFocusChanged: showTip(visualFocus)

    property ToolTip shownTip: null
    function showTip(on: bool) {
        if (on && tip !== "" && !shownTip) {
            shownTip = TileParts.tip.createObject(root) as ToolTip
            shownTip.text = Qt.binding(() => root.tip)
        }
        if (shownTip)
            shownTip.visible = on && tip !== ""
    }
}
