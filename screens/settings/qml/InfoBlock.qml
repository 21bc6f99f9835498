pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// A bold label over its selectable value, a row of the diagnostics page.
ColumnLayout {
    id: block
    property string label
    property string value
    Layout.fillWidth: true
    Layout.topMargin: 20
    spacing: 2
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value
    Label {
        text: block.label
        textFormat: Text.PlainText
        font.family: Theme.bodyMedium.family
        font.pixelSize: Theme.bodyMedium.pixelSize
        font.weight: 700
        color: Theme.onSurface
    }
    TextEdit {
        Layout.fillWidth: true
        text: block.value
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurface
    }
}
