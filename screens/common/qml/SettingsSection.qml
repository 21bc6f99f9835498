pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme

// A titled, raised card of the settings, with a thin border in the primary colour.
RaisedCard {
    id: root
    property string title
    default property alias rows: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: 12
    border.color: Theme.primary
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 4
        Label {
            text: root.title
            textFormat: Text.PlainText
            font: Theme.titleMedium
            color: Theme.onSurface
            Layout.fillWidth: true
        }
    }
}
