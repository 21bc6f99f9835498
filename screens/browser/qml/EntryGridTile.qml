// Not bound: Qt 6.4 will not make its Loaders' bound components inside a view's delegate.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Screens.Transfers
import Quorvane.Theme

// One entry as a grid cell: a folder face, the download's progress face, or the file's face
// on a card, with the trailing control, the done or failed mark, the folder-download spinner
// and the keyboard's border over it.
Item {
    id: root
    required property int index
    required property string entryKey
    readonly property string key: entryKey
    required property string name
    required property bool isFolder
    required property string shownName
    required property string extension
    required property bool selected
    required property bool focused
    required property int downloadStatus
    required property real downloadFraction
    required property bool folderActive
    required property string subtitle
    required property string sizeText
    required property string progressText
    required property int trailing
    required property BrowserPageSession session
    // The page's texts.
    required property var texts
    signal menuChosen(string key, int action)
    signal cancelRequested(string key, bool folder)

    readonly property bool downloading: downloadStatus === 2 // DownloadStatus.downloading
    readonly property bool completed: downloadStatus === 3
    readonly property bool failed: downloadStatus === 4
    readonly property color faceColor: selected
        ? Theme.withAlpha(Theme.primary, Theme.dark ? 0.24 : 0.16) : Theme.tintedSurface

    // The menu of the entry, from the keyboard (the menu key, Shift+F10).
    function openMenu() {
        trailingControl.openMenu(true)
    }

    objectName: "entry_" + name
    // The keyboard's entry takes the focus (the page gives it), so screen readers read it.
    Accessible.role: Accessible.ListItem
    Accessible.name: name
    Accessible.description: TileParts.spokenState(texts, isFolder, completed, subtitle)
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.focusable: true

    GridTileCard {
        id: card
        anchors.fill: parent
        anchors.margins: 6
        Accessible.name: root.name
        onClicked: {
            root.session.controller.pageFocusRequested()
            root.session.tapEntry(root.index)
        }
        onLongPressed: root.session.controller.enterSelectionMode(root.key)
        Rectangle {
            objectName: "folderFace"
            anchors.fill: parent
            visible: root.isFolder
            radius: 15
            color: root.faceColor
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 10
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillHeight: true
                    verticalAlignment: Text.AlignVCenter
                    text: Icons.folder
                    font.family: Icons.fontFamily
                    font.pixelSize: 72
                    color: Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    text: root.shownName
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                }
            }
        }
        FileGridFace {
            anchors.fill: parent
            visible: !root.isFolder && !root.downloading
            name: root.shownName
            extension: root.extension
            caption: root.sizeText
            background: root.faceColor
        }
        Rectangle {
            objectName: "progressFace"
            anchors.fill: parent
            visible: !root.isFolder && root.downloading
            radius: 15
            color: root.faceColor
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    text: root.progressText
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // qmllint disable unqualified
                    Loader {
                        // Built only while the entry downloads.
                        anchors.centerIn: parent
                        width: Math.min(76, parent.height)
                        height: width
                        active: root.downloading
                        sourceComponent: ProgressRing {
                            fraction: root.downloadFraction
                            stroke: 5
                        }
                    }
                    // qmllint enable unqualified
                    Label {
                        anchors.centerIn: parent
                        visible: root.downloadFraction >= 0
                        text: Math.round(root.downloadFraction * 100) + "%"
                        font: Theme.titleMedium
                        color: Theme.onSurface
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: root.shownName
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                }
            }
        }

    }
    EntryTrailingControl {
        id: trailingControl
        anchors.top: card.top
        anchors.right: card.right
        anchors.topMargin: 2
        anchors.rightMargin: 2
        kind: root.trailing
        selected: root.selected
        grid: true
        name: root.name
        key: root.key
        downloadStatus: root.downloadStatus
        session: root.session
        texts: root.texts
        onToggleSelection: root.session.controller.toggleEntrySelection(root.key)
        onCancelRequested: root.cancelRequested(root.key, root.folderActive)
        onMenuChosen: action => root.menuChosen(root.key, action)
    }
    Text {
        anchors.left: card.left
        anchors.top: card.top
        anchors.margins: 12
        visible: root.completed || root.failed
        text: root.failed ? Icons.error : Icons.downloadDone
        font.family: Icons.fontFamily
        font.pixelSize: 20
        color: root.failed ? Theme.error : Theme.primary
    }
    Loader {
        // Built only while the folder downloads.
        anchors.left: card.left
        anchors.bottom: card.bottom
        anchors.margins: 12
        active: root.folderActive
        sourceComponent: BusyIndicator {
            width: 18
            height: 18
            padding: 0
            running: true
        }
    }
    Rectangle {
        anchors.fill: card
        anchors.margins: 6
        visible: root.focused
        radius: 16
        color: "transparent"
        border.width: 3
        border.color: Theme.primary
    }

    // Files can be dragged out of the browser: from the card, which takes the cell's presses.
    BrowserFileDragItem {
        parent: card
        tile: root
        session: root.session
        entryKey: root.key
        enabled: !root.isFolder
    }
}
