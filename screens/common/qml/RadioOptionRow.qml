pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// A compact list row with a radio control for `value`, the label as title and the icon at its
// end. The selected value and the change come from the dialog that groups the rows: `selected`
// marks this row, and a tap asks for `value`. Inactive rows dim their icon to half.
ItemDelegate {
    id: root
    property string label
    property string glyph
    property bool value: false
    property bool selected: false
    signal chosen(bool value)

    Layout.fillWidth: true
    leftPadding: 8
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    // A check box or radio row offers the toggle action; some readers send press instead.
    Accessible.onToggleAction: if (enabled) clicked()
    Accessible.onPressAction: if (enabled) clicked()
    onClicked: chosen(value)
    // Qt's delegates take space only; Return chooses the row too.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: RowLayout {
        spacing: 4
        RadioButton {
            checked: root.selected
            enabled: root.enabled
            focusPolicy: Qt.NoFocus
            Accessible.ignored: true
            onToggled: {
                checked = Qt.binding(() => root.selected)
                root.chosen(root.value)
            }
        }
        Label {
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyLarge
            color: root.enabled ? Theme.onSurface : Theme.mutedOnSurface
        }
        Text {
            text: root.glyph
            font.family: Icons.fontFamily
            font.pixelSize: 24
            color: Theme.onSurface
            opacity: root.enabled ? 1 : 0.5
        }
    }
}
