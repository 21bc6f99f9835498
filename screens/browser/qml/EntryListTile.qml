import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Screens.Transfers
import Quorvane.Shell
import Quorvane.Theme

// One entry as a list row: the folder icon, file badge or download ring with its done or
// failed mark, the name, the status line, size and date, and the trailing control. A
// selected row lies on the selection colour; the keyboard's entry has a primary border.
ItemDelegate {
    id: root
    required property int index
    required property string entryKey
    readonly property string key: entryKey
    required property string name
    required property bool isFolder
    required property var sizeBytes
    required property var modifiedMs
    required property string extension
    required property bool selected
    required property bool focused
    required property bool opening
    required property BrowserPageSession session
    // The page's texts.
    required property var texts
    property bool curved: true
    signal menuChosen(string key, int action)
    signal cancelRequested(string key, bool folder)

    readonly property EntryTileState tile: EntryTileState {
        session: root.session
        texts: root.texts
        key: root.key
        isFolder: root.isFolder
        sizeBytes: root.sizeBytes
        modifiedMs: root.modifiedMs
        opening: root.opening
    }

    objectName: "entry_" + name
    implicitHeight: Math.max(64, content.implicitHeight + 16) + 1
    leftPadding: 16
    rightPadding: 8
    topPadding: 8
    bottomPadding: 9
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: name
    Accessible.description: tile.subtitle
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: clicked()
    onClicked: {
        root.session.controller.pageFocusRequested()
        root.session.tapEntry(index)
    }
    onPressAndHold: root.session.controller.enterSelectionMode(key)

    // Files can be dragged out of the browser.
    BrowserFileDragItem {
        session: root.session
        entryKey: root.key
        enabled: !root.isFolder
    }

    background: Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 1
        radius: root.curved ? 16 : 0
        color: root.selected ? Theme.withAlpha(Theme.primary, Theme.dark ? 0.24 : 0.16)
             : root.down ? Theme.withAlpha(Theme.onSurface, 0.12)
             : root.hovered ? Theme.withAlpha(Theme.onSurface, 0.06) : "transparent"
        Rectangle {
            // The keyboard's entry, above the row and not taking the pointer.
            anchors.fill: parent
            visible: root.focused
            radius: parent.radius
            color: "transparent"
            border.width: 3
            border.color: Theme.primary
        }
    }

    // The ids below make the content immediate rather than deferred, which it is meant to be.
    // qmllint disable deferred-property-id
    // Anchors rather than layouts: a page of rows is made at once, and layouts cost more.
    contentItem: Item {
        id: content
        implicitHeight: Math.max(40, texts.implicitHeight, trailingControl.implicitHeight)
        Item {
            id: leading
            width: 40
            height: 40
            // Anchored on both axes so that mirroring moves it too.
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            // qmllint disable unqualified
            Loader {
                // The ring is built only while the entry downloads.
                anchors.fill: parent
                active: root.tile.downloading
                sourceComponent: EntryRowStatus {
                    fraction: root.tile.download.fraction
                }
            }
            // qmllint enable unqualified
            Text {
                anchors.centerIn: parent
                visible: !root.tile.downloading && root.isFolder
                text: Icons.folder
                font.family: Icons.fontFamily
                font.pixelSize: 40
                color: Theme.primary
            }
            FileTypeBadge {
                anchors.fill: parent
                visible: !root.tile.downloading && !root.isFolder
                extension: root.extension
            }
            Text {
                // Done or failed, at the bottom trailing corner, reaching 5 beyond it.
                visible: root.tile.completed || root.tile.failed
                x: parent.width - width + 5
                y: parent.height - height + 5
                text: root.tile.failed ? Icons.error : Icons.downloadDone
                font.family: Icons.fontFamily
                font.pixelSize: 18
                color: root.tile.failed ? Theme.error : Theme.primary
                style: Text.Outline
                styleColor: Theme.surface
            }
        }
        Column {
            id: texts
            anchors.left: leading.right
            anchors.leftMargin: 16
            anchors.right: trailingControl.left
            anchors.rightMargin: trailingControl.width > 0 ? 16 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                width: parent.width
                text: PeerText.clean(root.name, 2)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: Theme.bodyLarge
                color: Theme.onSurface
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                width: parent.width
                visible: text !== ""
                text: root.tile.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: Theme.bodyMedium
                color: Theme.mutedOnSurface
                horizontalAlignment: Text.AlignLeft
            }
        }
        EntryTrailingControl {
            id: trailingControl
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: implicitWidth
            kind: root.tile.trailing
            selected: root.selected
            grid: false
            name: root.name
            texts: root.texts
            menuActions: root.tile.menuActions
            onToggleSelection: root.session.controller.toggleEntrySelection(root.key)
            onCancelRequested: root.cancelRequested(root.key, root.tile.folderActive)
            onMenuChosen: action => root.menuChosen(root.key, action)
        }
    }
}
