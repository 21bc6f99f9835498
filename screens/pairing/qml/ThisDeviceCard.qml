pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The name under which other devices see this computer ("-" while the server is stopped),
// with the button that renames it.
Pane {
    id: root
    property string alias
    signal renameRequested()

    objectName: "thisDeviceCard"
    padding: 16
    Material.elevation: 4
    Accessible.role: Accessible.Grouping
    Accessible.name: caption.text + " " + root.alias
    background: Rectangle {
        radius: 16
        color: Theme.surfaceContainerLow
        border.width: 2
        border.color: Theme.withAlpha(Theme.outlineVariant, Theme.dark ? 0.45 : 0.55)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                id: caption
                Layout.fillWidth: true
                text: App.texts.texts["devices.thisDeviceSeenAs"]
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.labelLarge
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "thisDeviceAlias"
                Layout.fillWidth: true
                text: root.alias
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: Theme.titleLarge
                color: Theme.onSurface
                Accessible.name: text
            }
        }
        IconButton {
            objectName: "renameThisDeviceButton"
            glyph: Icons.edit
            font.pixelSize: 18
            label: App.texts.texts["devices.editDeviceName"]
            onClicked: root.renameRequested()
        }
    }
}
