pragma Singleton
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Shell

// The parts that a tile shows only at times (the opening spinner, a download's ring, the
// entry's menu, a button's tooltip), made when it shows them from components made once: a
// page of tiles makes none of them, and no component for each tile.
QtObject {
    // Centred in the item it is made in.
    readonly property Component spinner: Component {
        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            padding: 0
            running: true
        }
    }
    // Filling the item it is made in; its fraction is bound by the maker.
    readonly property Component rowRing: Component {
        EntryRowStatus {
            anchors.fill: parent
        }
    }
    // By its file: the menu imports this module, whose singleton this is, and a type named
    // here would make the two load each other.
    readonly property Component menu: Qt.createComponent(Qt.resolvedUrl("EntryMenu.qml"))
    readonly property Component tip: Component {
        ToolTip {
            delay: 600
        }
    }

    // What a screen reader hears of an entry after its name: a folder says so, a finished
    // download says so (the focused entry's description changes, which is spoken), then the
    // row's status line.
    function spokenState(texts, isFolder, downloaded, subtitle) {
        const parts = []
        if (isFolder)
            parts.push(texts["browser.folder"])
        if (downloaded)
            parts.push(texts["transfers.actionDownloaded"])
        if (subtitle !== "")
            parts.push(subtitle)
        return parts.join(", ")
    }
    // The name of an entry's menu button: whose actions it opens.
    // A template, formatted for the language shown (templates are not among the plain texts).
    function moreActionsOf(name) {
        return App.texts.format("browser.moreActionsOf", { name: name })
    }
}
