pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quorvane.Screens.Browser
import Quorvane.Theme

// The control at a tile's trailing edge, by the entry rules: the opening spinner, the
// selection check box, a cancel button for a running download, or the menu button. One light
// button serves the three button kinds, and the menu is built only while it is open: a page
// of tiles stays cheap to create and to update on every selection step.
Item {
    id: root
    required property int kind
    required property bool selected
    required property bool grid
    required property string name
    // The entry's download key and download status, for the menu's actions.
    required property string key
    required property int downloadStatus
    required property BrowserPageSession session
    // The page's texts.
    required property var texts
    signal toggleSelection()
    signal cancelRequested()
    signal menuChosen(int action)

    readonly property bool checkBox: kind === EntryRules.TrailingCheckBox
    readonly property bool cancel: kind === EntryRules.TrailingCancelFolder
                                   || kind === EntryRules.TrailingCancelDownload
    readonly property bool menuButton: kind === EntryRules.TrailingMenu
    // The entry's menu is open.
    property bool menuShown: false

    implicitWidth: kind === EntryRules.TrailingNone ? 0 : 48
    implicitHeight: 48
    visible: kind !== EntryRules.TrailingNone

    // The opening spinner while the entry opens.
    property Item spinner: null
    function showSpinner() {
        const wanted = kind === EntryRules.TrailingSpinner
        if (wanted && !spinner) {
            spinner = TileParts.spinner.createObject(root) as Item
        } else if (!wanted && spinner) {
            spinner.destroy()
            spinner = null
        }
    }
    Component.onCompleted: showSpinner()

    TileIconButton {
        id: button
        anchors.fill: parent
        visible: root.checkBox || root.cancel || root.menuButton
        objectName: root.checkBox ? "entryCheckBox" : root.cancel ? "entryCancel" : "entryMenuButton"
        glyph: root.checkBox ? (root.selected ? Icons.checkBox : Icons.checkBoxBlank)
             : root.cancel ? Icons.cancel
             : root.grid ? Icons.moreHoriz : Icons.moreVert
        color: root.checkBox && root.selected ? Theme.primary : Theme.onSurfaceVariant
        label: root.checkBox ? root.name
             : root.cancel ? root.texts["transfers.cancelDownload"]
             : TileParts.moreActionsOf(root.name)
        // The menu button has no tooltip, as on a tile's menu everywhere; screen readers still
        // read what it is.
        tip: root.menuButton ? "" : label
        Accessible.role: root.checkBox ? Accessible.CheckBox : Accessible.Button
        Accessible.checkable: root.checkBox
        Accessible.checked: root.checkBox && root.selected
        onClicked: {
            if (root.checkBox) {
                root.toggleSelection()
            } else if (root.cancel) {
                root.cancelRequested()
            } else {
                // The button takes the focus only from the keyboard.
                root.openMenu(button.activeFocus)
            }
        }
    }

    // The open menu, made fresh for every press and released once closed. The keyboard goes
    // into it, and comes back to where it was once it closes.
    property EntryMenu menu: null
    // `fromKeys`: the keyboard asked for it; the focus goes to its first item.
    function openMenu(fromKeys: bool) {
        if (!menuButton)
            return
        closeMenu()
        const window = root.Window.window
        const cameFrom = window ? window.activeFocusItem : null
        const made = TileParts.menu.createObject(button, {
            parent: button,
            actions: root.session.controller.entries.menuActionsOf(root.key, root.downloadStatus),
            title: button.label,
            y: button.height
        }) as EntryMenu
        if (!made)
            return
        made.chosen.connect(action => root.menuChosen(action))
        made.closed.connect(() => {
            if (cameFrom && cameFrom.visible)
                cameFrom.forceActiveFocus()
        })
        // Released after it has finished closing, unless a later press replaced it (or the
        // tile went first).
        made.closed.connect(() => {
            if (!root || root.menu !== made)
                return
            root.menuShown = false
            Qt.callLater(root.releaseMenu, made)
        })
        menu = made
        menuShown = true
        made.open()
        if (fromKeys)
            made.currentIndex = 0
    }
    function releaseMenu(closed: EntryMenu) {
        if (menu === closed && !menuShown)
            closeMenu()
    }
    function closeMenu() {
        if (!menu)
            return
        const closing = menu
        menu = null
        menuShown = false
        closing.destroy()
    }

    // A tile kept or reused for another entry never carries the last entry's menu.
    onKeyChanged: closeMenu()
    onKindChanged: {
        if (!menuButton)
            closeMenu()
        showSpinner()
    }
    onVisibleChanged: if (!visible) closeMenu()
}
