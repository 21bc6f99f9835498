pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Shell
import Quorvane.Theme

// The first item of the devices list: what the list shows, beside an information icon.
RaisedCard {
    id: root
    objectName: "devicesIntroCard"
    // Material's divider colour.
    border.color: Theme.outlineVariant
    implicitHeight: row.implicitHeight + 24
    Accessible.role: Accessible.StaticText
    Accessible.name: intro.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Text {
            objectName: "introIcon"
            Layout.alignment: Qt.AlignTop
            text: Icons.info
            font.family: Icons.fontFamily
            font.pixelSize: 24
            color: Theme.primary
            Accessible.ignored: true
        }
        Label {
            id: intro
            objectName: "introText"
            Layout.fillWidth: true
            text: App.texts.texts["devices.nearbyListHint"]
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
    }
}
