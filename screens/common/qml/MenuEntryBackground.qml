pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Quorvane.Theme

// The background of one menu entry: a state layer while pointed at or pressed, and the focus
// ring while the keyboard is on it (the style's own highlight is too faint to find).
Rectangle {
    id: root
    required property T.AbstractButton entry
    implicitHeight: 48
    radius: 4
    color: root.entry.down ? Theme.withAlpha(Theme.onSurface, 0.12)
         : root.entry.hovered || root.entry.visualFocus ? Theme.withAlpha(Theme.onSurface, 0.08)
                                                        : "transparent"
    border.width: root.entry.visualFocus ? 2 : 0
    border.color: Theme.primary
}
