pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Screens.Transfers
import Quorvane.Theme

// One entry as a list row: the folder icon, file badge or download ring with its done or
// failed mark, the name, the status line, size and date, and the trailing control. A
// selected row lies on the selection colour; the keyboard's entry has a primary border.
// The row is made of plain items over the texts the entries model formats: a page of rows is
// made at once whenever a folder opens, and every control or layout here would be made with
// each of them.
Item {
    id: root
    required property int index
    required property string entryKey
    readonly property string key: entryKey
    required property string name
    required property string shownName
    required property bool isFolder
    required property string extension
    required property bool selected
    required property bool focused
    required property int downloadStatus
    required property real downloadFraction
    required property bool folderActive
    required property string subtitle
    required property int trailing
    required property BrowserPageSession session
    // The page's texts.
    required property var texts
    property bool curved: true
    signal menuChosen(string key, int action)
    signal cancelRequested(string key, bool folder)

    readonly property bool downloading: downloadStatus === 2 // DownloadStatus.downloading
    readonly property bool completed: downloadStatus === 3
    readonly property bool failed: downloadStatus === 4

    function tap() {
        root.session.controller.pageFocusRequested()
        root.session.tapEntry(root.index)
    }

    // The menu of the entry, from the keyboard (the menu key, Shift+F10).
    function openMenu() {
        trailingControl.openMenu(true)
    }

    objectName: "entry_" + name
    implicitHeight: Math.max(64, Math.max(40, lines.height, trailingControl.implicitHeight)
                             + 16) + 1
    // The keyboard's entry takes the focus (the page gives it), so screen readers read it.
    Accessible.role: Accessible.ListItem
    Accessible.name: name
    Accessible.description: TileParts.spokenState(texts, isFolder, completed, subtitle)
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.focusable: true
    Accessible.onPressAction: tap()

    TapHandler {
        id: press
        onTapped: root.tap()
        onLongPressed: root.session.controller.enterSelectionMode(root.key)
    }
    HoverHandler {
        id: hover
    }
    // Files can be dragged out of the browser.
    BrowserFileDragItem {
        session: root.session
        entryKey: root.key
        enabled: !root.isFolder
    }

    Rectangle {
        // The row's state: selected, pressed or hovered, and the keyboard's entry's border
        // (clear of everything the row shows).
        anchors.fill: parent
        anchors.bottomMargin: 1
        visible: root.selected || press.pressed || hover.hovered || root.focused
        // Square while hidden: a hidden rounded rectangle still draws its corners.
        radius: visible && root.curved ? 16 : 0
        color: root.selected ? Theme.withAlpha(Theme.primary, Theme.dark ? 0.24 : 0.16)
             : press.pressed ? Theme.withAlpha(Theme.onSurface, 0.12)
             : hover.hovered ? Theme.withAlpha(Theme.onSurface, 0.06)
             : "transparent"
        border.width: root.focused ? 3 : 0
        border.color: Theme.primary
    }
    // The folder's glyph or the file's badge, with the download's done or failed mark; blank
    // while the ring shows.
    EntryIcon {
        id: leading
        width: 40
        height: 40
        // Anchored on both axes so that mirroring moves it too.
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -0.5
        blank: root.downloading
        family: Icons.fontFamily
        glyph: root.isFolder ? Icons.folder : ""
        extension: root.extension
        fileLabel: root.texts["browser.fileLabel"]
        markGlyph: root.failed ? Icons.error : root.completed ? Icons.downloadDone : ""
        markFailed: root.failed
    }
    // The download's ring, made while the entry downloads.
    property EntryRowStatus ring: null
    function showRing() {
        if (downloading && !ring) {
            ring = TileParts.rowRing.createObject(leading) as EntryRowStatus
            ring.fraction = Qt.binding(() => root.downloadFraction)
        } else if (!downloading && ring) {
            ring.destroy()
            ring = null
        }
    }
    onDownloadingChanged: showRing()
    Component.onCompleted: showRing()

    // The name over the status line, together centred on the row, each wrapped to at most
    // two lines and elided: one item draws both. Its width comes from the row's own (not
    // from the anchors of its neighbours, which settle after it is made: every change of
    // width lays the lines out again).
    TextLines {
        id: lines
        anchors.left: parent.left
        anchors.leftMargin: 72
        y: Math.round((root.height - 1 - height) / 2)
        width: root.width - 80 - (root.trailing === EntryRules.TrailingNone ? 0 : 64)
        text: root.shownName
        font: Theme.bodyLarge
        color: Theme.onSurface
        secondText: root.subtitle
        secondFont: Theme.bodyMedium
        secondColor: Theme.mutedOnSurface
        spacing: 2
        mirrored: root.LayoutMirroring.enabled
    }
    EntryTrailingControl {
        id: trailingControl
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -0.5
        width: implicitWidth
        kind: root.trailing
        selected: root.selected
        grid: false
        name: root.name
        key: root.key
        downloadStatus: root.downloadStatus
        session: root.session
        texts: root.texts
        onToggleSelection: root.session.controller.toggleEntrySelection(root.key)
        onCancelRequested: root.cancelRequested(root.key, root.folderActive)
        onMenuChosen: action => root.menuChosen(root.key, action)
    }
}
