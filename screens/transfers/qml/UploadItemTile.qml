pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme
import Quorvane.Shell
import Quorvane.Screens.Common

// One upload in the grid: its progress while active, else its type, name and status; a tap on
// a failed tile retries it.
AbstractButton {
    id: tile
    required property string key
    required property string name
    required property string extension
    required property int status
    required property string statusText
    required property bool active
    required property real fraction
    required property string percentText
    required property string bytesText
    required property bool retry
    required property bool menu
    readonly property var texts: App.texts.texts

    signal retryRequested(string key)
    signal renameRequested(string key)
    signal deleteRequested(string key)

    width: 220
    height: width
    padding: 6
    focusPolicy: Qt.StrongFocus
    Accessible.name: name
    Accessible.description: statusText
    Accessible.role: Accessible.Button
    Accessible.onPressAction: clicked()
    onClicked: if (retry) retryRequested(key)
    Keys.onReturnPressed: clicked()

    background: Rectangle {
        radius: 16
        color: Theme.tintedSurface
        border.width: tile.visualFocus ? 2 : 0
        border.color: Theme.primary
    }

    contentItem: ColumnLayout {
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: tile.active ? tile.bytesText : tile.statusText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
            font: Theme.labelSmall
            color: Theme.mutedOnSurface
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            UploadItemStatusView {
                anchors.centerIn: parent
                visible: tile.active
                width: 76
                height: 76
                stroke: 5
                fontSize: Theme.titleMedium.pixelSize
                fraction: tile.fraction
                percentText: tile.percentText
            }
            Label {
                anchors.centerIn: parent
                visible: !tile.active
                text: tile.extension === "" ? Icons.file : tile.extension.toUpperCase()
                font: tile.extension === "" ? Qt.font({family: Icons.fontFamily, pixelSize: 40})
                                            : Theme.titleLarge
                color: Theme.primary
            }
        }
        Label {
            Layout.fillWidth: true
            text: tile.name
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
            font: Theme.labelSmall
            color: Theme.onSurface
        }
        Label {
            Layout.fillWidth: true
            visible: tile.active
            text: tile.statusText
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 2
            font: Theme.labelSmall
            color: Theme.mutedOnSurface
        }
    }

    Text {
        x: 12
        y: 12
        visible: !tile.active
        text: tile.status === 4 ? Icons.check : tile.status === 5 ? Icons.error : Icons.cancel
        font.family: Icons.fontFamily
        font.pixelSize: 20
        color: tile.status === 5 ? Theme.error : Theme.onSurface
        Accessible.ignored: true
    }
    IconButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 2
        visible: tile.retry
        glyph: Icons.refresh
        label: tile.texts["common.retry"]
        onClicked: tile.retryRequested(tile.key)
    }
    IconButton {
        id: more
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 2
        visible: !tile.retry && tile.menu
        glyph: Icons.moreVert
        label: tile.texts["transfers.moreActions"]
        onClicked: actions.open()
        Menu {
            id: actions
            y: more.height
            MenuItem {
                text: tile.texts["browser.rename"]
                Accessible.name: text
                onTriggered: tile.renameRequested(tile.key)
            }
            MenuItem {
                text: tile.texts["common.delete"]
                Accessible.name: text
                onTriggered: tile.deleteRequested(tile.key)
            }
        }
    }
}
