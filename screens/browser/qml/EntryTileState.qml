pragma ComponentBehavior: Bound
import QtQml
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Shell

// What both tiles derive from an entry and its download: the download's state (kept current
// by the page's download mirror), the menu, the trailing control and the texts.
QtObject {
    id: root
    required property BrowserPageSession session
    required property string key
    required property bool isFolder
    required property var sizeBytes
    required property var modifiedMs
    required property bool opening

    readonly property BrowserController controller: session.controller
    property var download: ({ status: -1, bytesDone: 0, totalBytes: undefined, fraction: -1,
                              folderActive: false })
    readonly property int status: download.status
    readonly property bool downloading: status === 2 // DownloadStatus.downloading
    readonly property bool completed: status === 3
    readonly property bool failed: status === 4
    readonly property bool folderActive: download.folderActive
    readonly property var menuActions: EntryRules.menuActions(isFolder, !controller.isLocal,
        !controller.atRoots && controller.canWrite, status)
    readonly property int trailing: EntryRules.trailingControl(opening, controller.selectionMode,
        folderActive, status, menuActions.length === 0)

    // The page's texts, read once for all tiles.
    required property var texts
    // Formatted only while the entry downloads.
    readonly property string progressText: !downloading ? "" : App.texts.format("common.countOf", {
        current: ByteSize.format(download.bytesDone),
        total: ByteSize.format(download.totalBytes !== undefined ? download.totalBytes : sizeBytes)
    })
    // The status line: none without a running, queued or failed download.
    readonly property string statusText: status === 1 ? texts["transfers.queued"]
        : downloading ? progressText
        : failed ? texts["transfers.downloadFailed"] : ""
    readonly property string sizeText: isFolder ? "" : ByteSize.format(sizeBytes)
    readonly property string subtitle: {
        const parts = []
        if (folderActive)
            parts.push(texts["browser.downloadingFolder"])
        if (statusText !== "")
            parts.push(statusText)
        if (!isFolder && !downloading)
            parts.push(sizeText)
        // The language's own date and time, as the Recent page writes them.
        const modified = TimeText.format(modifiedMs, App.texts.locale)
        if (modified !== "")
            parts.push(modified)
        // Read in the language's direction whichever script the first part is in; each part
        // keeps its own ("5.00 GB" stays whole in a right-to-left line).
        if (parts.length === 0)
            return ""
        return (App.rightToLeft ? "\u200F" : "\u200E")
            + parts.map(part => "\u2068" + part + "\u2069").join(" • ")
    }

    function refresh() { download = session.downloads.stateOf(key) }
    onKeyChanged: refresh()
    Component.onCompleted: refresh()
    readonly property Connections watch: Connections {
        target: root.session.downloads
        function onEntryChanged(changed) { if (changed === root.key) root.refresh() }
    }
}
