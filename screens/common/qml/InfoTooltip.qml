pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Theme

// An information icon at the end of a field whose tooltip explains it. The tooltip shows while
// the pointer rests on the icon, while it has the keyboard focus, and after a long press; a
// screen reader reads the text as the icon's description and its press shows the tooltip.
AppButton {
    id: root
    // The explanation (Button's own `text` would make this a labelled button).
    required property string tip
    property bool pinned: false

    kind: AppButton.Icon
    glyph: Icons.info
    label: root.tip
    // The explanation is the tooltip below, not AppButton's label tooltip.
    ToolTip.visible: false
    Accessible.name: root.tip
    onClicked: root.pinned = !root.pinned
    onPressAndHold: root.pinned = true

    ToolTip {
        id: tip
        objectName: "infoTooltipText"
        visible: root.hovered || root.visualFocus || root.pinned
        delay: root.pinned ? 0 : 600
        onClosed: root.pinned = false
        width: Math.min(implicitWidth, 300)
        contentItem: Text {
            text: root.tip
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: Theme.onInverseSurface
        }
        background: Rectangle {
            radius: 4
            color: Theme.inverseSurface
        }
    }
}
