pragma Singleton
pragma ComponentBehavior: Bound
import QtQuick

// The glyphs of the Recent page and its details sheet: code points of the Material Icons
// font that the theme embeds, chosen by meaning.
QtObject {
    // By RecentFileAction: download, save, upload, createFolder, rename, trash, delete, openLocal.
    readonly property var actions: ["\ue2c4", "\ue161", "\ue2c6", "\ue2cc", "\ue3c9", "\ue872",
        "\ue92b", "\ue89e"]
    readonly property int openLocalAction: 7
    readonly property string folder: "\ue2c7"
    readonly property string file: "\ue24d"
    readonly property string menu: "\ue5d3"
    readonly property string selectionMenu: "\ue5d4"
    readonly property string openFolder: "\ue2c8"
    readonly property string details: "\ue88f"
    readonly property string deleteEntry: "\ue872"
    readonly property string checked: "\ue834"
    readonly property string unchecked: "\ue835"
    readonly property string close: "\ue5cd"
    readonly property string time: "\ue192"
    readonly property string empty: "\ue889"
    readonly property string receiving: "\ue0b5"
    readonly property string cancel: "\ue5c9"

    function action(index) {
        return index >= 0 && index < actions.length ? actions[index] : actions[0]
    }
}
