pragma Singleton
import QtQuick

// The glyphs of the Recent page and its details sheet (Material Icons code points).
QtObject {
    // By RecentFileAction: download, save, upload, createFolder, rename, trash, delete, openLocal.
    readonly property var actions: ["\ue202", "\ue551", "\ue696", "\uef8c", "\ue20b", "\ue1bb",
        "\uefa8", "\ue45c"]
    readonly property int openLocalAction: 7
    readonly property string folder: "\ue2a3"
    readonly property string file: "\ue24d"
    readonly property string menu: "\ue402"
    readonly property string selectionMenu: "\ue404"
    readonly property string openFolder: "\uf091"
    readonly property string details: "\ue33d"
    readonly property string deleteEntry: "\ue872"
    readonly property string checked: "\uef48"
    readonly property string unchecked: "\uef53"
    readonly property string close: "\ue16a"
    readonly property string time: "\ue192"
    readonly property string empty: "\ue889"
    readonly property string receiving: "\ue2c4"
    readonly property string cancel: "\ue5c9"

    function action(index) {
        return index >= 0 && index < actions.length ? actions[index] : actions[0]
    }
}
