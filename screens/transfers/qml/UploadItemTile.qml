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
        // The focus ring around the card.
        radius: 22
        color: "transparent"
        border.width: tile.visualFocus ? 2 : 0
        border.color: Theme.primary
    }

    // The browser's grid card and face; while active, the progress face on the tinted surface.
    contentItem: GridTileCard { // qmllint disable deferred-property-id
        objectName: "uploadTileCard"
        Accessible.ignored: true
        onClicked: tile.clicked()

        FileGridFace {
            anchors.fill: parent
            visible: !tile.active
            name: tile.name
            extension: tile.extension
            caption: tile.statusText
        }
        Rectangle {
            anchors.fill: parent
            visible: tile.active
            color: Theme.tintedSurface
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    text: tile.bytesText
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    font: Theme.labelSmall
                    color: Theme.onSurface
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    UploadItemStatusView {
                        anchors.centerIn: parent
                        width: 76
                        height: 76
                        stroke: 5
                        fontSize: Theme.titleMedium.pixelSize
                        fraction: tile.fraction
                        percentText: tile.percentText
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
                    text: tile.statusText
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    font: Theme.labelSmall
                    color: Theme.mutedOnSurface
                }
            }
        }
    }

    // Above the card, which the control stacks over its other children.
    Text {
        // Anchored, so that a right-to-left layout mirrors it.
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 12 + tile.padding
        z: 1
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
        anchors.margins: 2 + tile.padding
        z: 1
        visible: tile.retry
        glyph: Icons.refresh
        label: tile.texts["common.retry"]
        onClicked: tile.retryRequested(tile.key)
    }
    UploadedItemMenu {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 2 + tile.padding
        z: 1
        vertical: true
        visible: !tile.retry && tile.menu
        onRenameChosen: tile.renameRequested(tile.key)
        onDeleteChosen: tile.deleteRequested(tile.key)
    }
}
