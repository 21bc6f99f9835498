pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Theme
import Quorvane.Shell
import Quorvane.Screens.Common

// One upload in the list: a ring while active, else the type badge with its status; the name,
// "size • status • error" below it; a retry button or the uploaded item's menu at the end.
ItemDelegate {
    id: row
    required property string key
    required property string name
    required property string extension
    required property int status
    required property string subtitle
    required property bool hasError
    required property bool active
    required property real fraction
    required property string percentText
    required property bool retry
    required property bool menu
    property bool rounded: false
    readonly property var texts: App.texts.texts

    signal retryRequested(string key)
    signal renameRequested(string key)
    signal deleteRequested(string key)

    width: ListView.view ? ListView.view.width : implicitWidth
    focusPolicy: Qt.StrongFocus
    Accessible.name: name
    Accessible.description: subtitle
    Accessible.role: Accessible.ListItem
    Accessible.onPressAction: if (retry) retryRequested(key)
    background: Rectangle {
        radius: row.rounded ? 16 : 0
        color: row.down ? Theme.withAlpha(Theme.onSurface, 0.12)
             : row.hovered || row.visualFocus ? Theme.withAlpha(Theme.onSurface, 0.06) : "transparent"
        border.width: row.visualFocus ? 2 : 0
        border.color: Theme.primary
        Behavior on radius { NumberAnimation { duration: 200 } }
    }

    contentItem: RowLayout {
        spacing: 16
        Item {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            UploadItemStatusView {
                anchors.fill: parent
                visible: row.active
                fraction: row.fraction
                percentText: row.percentText
            }
            FileTypeBadge {
                anchors.fill: parent
                visible: !row.active
                extension: row.extension
                fileLabel: row.texts["browser.fileLabel"]
            }
            Rectangle {
                // The status badge over the bottom trailing corner, 5 beyond each edge, on a
                // disc of the surface so that the badge's outline does not run through it.
                visible: !row.active
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -5
                anchors.bottomMargin: -5
                width: 18
                height: 18
                radius: 9
                color: Theme.surface
                Text {
                    anchors.centerIn: parent
                    text: row.status === 4 ? Icons.check : row.status === 5 ? Icons.error : Icons.cancel
                    font.family: Icons.fontFamily
                    font.pixelSize: 18
                    color: row.status === 5 ? Theme.error : Theme.onSurface
                    Accessible.ignored: true
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                font: Theme.bodyLarge
                color: Theme.onSurface
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: row.hasError ? 4 : 2
                font: Theme.bodySmall
                color: Theme.mutedOnSurface
                horizontalAlignment: Text.AlignLeft
            }
        }
        IconButton {
            visible: row.retry
            glyph: Icons.refresh
            label: row.texts["common.retry"]
            onClicked: row.retryRequested(row.key)
        }
        UploadedItemMenu {
            visible: !row.retry && row.menu
            onRenameChosen: row.renameRequested(row.key)
            onDeleteChosen: row.deleteRequested(row.key)
        }
    }
}
