pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// A label in bold and its value, from the start of the reading direction.
RowLayout {
    id: root
    property string label
    property string value
    spacing: 0
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value

    Item { implicitWidth: 20 }
    Label {
        text: root.label
        textFormat: Text.PlainText
        font.family: Theme.bodyMedium.family
        font.pixelSize: Theme.bodyMedium.pixelSize
        font.weight: 700
        color: Theme.onSurface
    }
    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 6
        text: root.value
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurface
        horizontalAlignment: Text.AlignLeft
    }
}
