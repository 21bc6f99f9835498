import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quorvane.Screens.Browser
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The control at a tile's trailing edge, by the entry rules: the opening spinner, the
// selection check box, a cancel button for a running download, or the menu button.
Item {
    id: root
    required property int kind
    required property bool selected
    required property bool grid
    required property string name
    // The page's texts.
    required property var texts
    // EntryRules.Menu values, in order.
    required property var menuActions
    signal toggleSelection()
    signal cancelRequested()
    signal menuChosen(int action)

    implicitWidth: kind === EntryRules.TrailingNone ? 0 : 48
    implicitHeight: 48
    visible: kind !== EntryRules.TrailingNone

    // Only the control the kind asks for is built, and the menu only while it is open: a
    // page of tiles stays cheap to create and to update on every selection step. The loaded
    // controls read this item's properties through its id.
    // qmllint disable unqualified
    Loader {
        anchors.centerIn: parent
        active: root.kind === EntryRules.TrailingSpinner
        sourceComponent: BusyIndicator {
            width: 24
            height: 24
            padding: 0
            running: true
        }
    }
    Loader {
        anchors.fill: parent
        active: root.kind === EntryRules.TrailingCheckBox
        sourceComponent: IconButton {
            objectName: "entryCheckBox"
            glyph: root.selected ? Icons.checkBox : Icons.checkBoxBlank
            color: root.selected ? Theme.primary : Theme.onSurfaceVariant
            label: root.name
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: root.selected
            onClicked: root.toggleSelection()
        }
    }
    Loader {
        anchors.fill: parent
        active: root.kind === EntryRules.TrailingCancelFolder
                || root.kind === EntryRules.TrailingCancelDownload
        sourceComponent: IconButton {
            objectName: "entryCancel"
            glyph: Icons.cancel
            label: root.texts["transfers.cancelDownload"]
            onClicked: root.cancelRequested()
        }
    }
    Loader {
        anchors.fill: parent
        active: root.kind === EntryRules.TrailingMenu
        // Every tile has one: the shared icon button's look made on the bare button type,
        // without the style's button and the tooltip it never shows here.
        sourceComponent: T.AbstractButton {
            id: menuButton
            objectName: "entryMenuButton"
            focusPolicy: Qt.StrongFocus
            padding: 12
            implicitWidth: 48
            implicitHeight: 48
            // No tooltip; screen readers still read what it is.
            Accessible.role: Accessible.Button
            Accessible.name: root.texts["browser.moreActions"]
            Accessible.onPressAction: if (enabled) clicked()
            Keys.onReturnPressed: if (enabled) clicked()
            Keys.onEnterPressed: if (enabled) clicked()
            contentItem: Text {
                objectName: "buttonGlyph"
                text: root.grid ? Icons.moreHoriz : Icons.moreVert
                font.family: Icons.fontFamily
                font.pixelSize: 24
                color: Theme.onSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                objectName: "buttonFill"
                radius: width / 2
                color: "transparent"
                // The state layer, as on the shared icon button.
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.onSurfaceVariant
                    opacity: !menuButton.enabled ? 0 : menuButton.pressed ? 0.10
                        : menuButton.visualFocus ? 0.10 : menuButton.hovered ? 0.08 : 0
                }
                border.width: menuButton.visualFocus ? 2 : 0
                border.color: Theme.onSurface
            }
            onClicked: {
                menu.active = true
                const made = menu.item as EntryMenu
                made.open()
            }
            // A tile kept or reused for another entry never carries the last entry's menu.
            Connections {
                target: root
                function onNameChanged() { menu.active = false }
                function onVisibleChanged() { if (!root.visible) menu.active = false }
            }
            Loader {
                id: menu
                objectName: "entryMenuLoader"
                active: false
                sourceComponent: EntryMenu {
                    parent: menuButton
                    y: menuButton.height
                    actions: root.menuActions
                    onChosen: action => root.menuChosen(action)
                    // Released once closed, after the menu has finished closing.
                    onClosed: Qt.callLater(menu.release)
                }
                function release() {
                    const shown = item as EntryMenu
                    if (!(shown && shown.opened))
                        active = false
                }
            }
        }
    }
    // qmllint enable unqualified
}
