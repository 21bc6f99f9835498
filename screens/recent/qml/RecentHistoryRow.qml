pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// One history row: the item's icon, its name, the subtitle pieces with the action icon and
// the count, and the row menu (or, while selecting, a check box).
ItemDelegate {
    id: root
    required property string key
    required property string fileName
    required property bool isFolder
    required property string extension
    required property string subtitle
    required property int actionKind
    required property real count
    required property bool selected
    property bool selecting: false
    property bool rounded: false
    readonly property var texts: App.texts.texts

    signal detailsRequested()
    signal openFolderRequested()
    signal deleteRequested()
    signal toggleRequested()
    signal longPressed()

    objectName: "historyRow_" + key
    // Set on the row itself: rows kept across a change of language do not pick up the
    // window's mirroring again.
    LayoutMirroring.enabled: App.rightToLeft
    LayoutMirroring.childrenInherit: true
    focusPolicy: Qt.StrongFocus
    padding: 12
    Accessible.role: Accessible.ListItem
    Accessible.name: fileName
    Accessible.description: subtitle + " " + root.texts[actionKey(actionKind)]
    Accessible.selectable: selecting
    Accessible.selected: selected
    Accessible.onPressAction: clicked()

    function actionKey(index) {
        return ["transfers.actionDownloaded", "transfers.actionSaved", "transfers.actionUploaded",
                "transfers.actionFolderCreated", "transfers.actionRenamed",
                "transfers.actionMovedToTrash", "transfers.actionDeletedPermanently",
                "transfers.actionOpened"][index] ?? "transfers.actionOpened"
    }

    onClicked: selecting ? toggleRequested() : detailsRequested()
    // Qt's delegates take space only; Return opens the row too.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    onPressAndHold: longPressed()

    background: Rectangle {
        radius: root.rounded ? 16 : 0
        color: root.selected ? Theme.withAlpha(Theme.primary, Theme.dark ? 0.24 : 0.16)
                             : Theme.surfaceContainerLow
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.primary
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onSurface
            opacity: root.down ? 0.12 : root.hovered ? 0.06 : 0
        }
    }

    contentItem: RowLayout {
        spacing: 16
        Item {
            implicitWidth: 40
            implicitHeight: 40
            Text {
                anchors.centerIn: parent
                visible: root.isFolder
                text: RecentGlyphs.folder
                font.family: Icons.fontFamily
                font.pixelSize: 40
                color: Theme.primary
            }
            FileTypeBadge {
                objectName: "rowBadge"
                anchors.fill: parent
                visible: !root.isFolder
                extension: root.extension
                fileLabel: root.texts["browser.fileLabel"]
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                // At the row's start, also for a name written the other way (mirrored).
                horizontalAlignment: Text.AlignLeft
                text: root.fileName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.bodyLarge
                color: Theme.onSurface
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    // As wide as its text, narrower (elided) when the row is short.
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: root.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
                Text {
                    Layout.alignment: Qt.AlignVCenter
                    text: RecentGlyphs.action(root.actionKind)
                    font.family: Icons.fontFamily
                    font.pixelSize: 14
                    color: Theme.outline
                    transform: Scale {
                        origin.x: 7
                        xScale: root.actionKind === RecentGlyphs.openLocalAction
                                && root.LayoutMirroring.enabled ? -1 : 1
                    }
                }
                Label {
                    visible: root.count > 1
                    text: "\u202F×" + root.count
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
                Item { Layout.fillWidth: true }
            }
        }
        Item {
            implicitWidth: 48
            implicitHeight: 48
            IconButton {
                objectName: "rowMenuButton"
                anchors.fill: parent
                opacity: root.selecting ? 0 : 1
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 350 } }
                glyph: RecentGlyphs.menu
                label: root.texts["common.menu"]
                onClicked: rowMenu.popup(this, 0, height)
            }
            IconButton {
                objectName: "rowCheckBox"
                anchors.fill: parent
                opacity: root.selecting ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 350 } }
                glyph: root.selected ? RecentGlyphs.checked : RecentGlyphs.unchecked
                color: root.selected ? Theme.primary : Theme.onSurfaceVariant
                label: root.fileName
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: root.selected
                onClicked: root.toggleRequested()
            }
        }
    }

    Menu {
        id: rowMenu
        objectName: "recentRowMenu"
        readonly property ModalLayerWatch modality: ModalLayerWatch { popup: rowMenu; focusFirst: false }
        component Entry: MenuItem {
            id: entry
            property string glyph
            property color tone: "transparent"
            height: 48
            background: MenuEntryBackground { entry: entry }
            Accessible.onPressAction: triggered()
            contentItem: MenuEntryLabel {
                label: entry.text
                glyph: entry.glyph
                tone: entry.tone
            }
        }
        Entry {
            objectName: "menuOpenFolder"
            text: root.texts["browser.openFolder"]
            glyph: RecentGlyphs.openFolder
            onTriggered: root.openFolderRequested()
        }
        Entry {
            objectName: "menuDetails"
            text: root.texts["browser.details"]
            glyph: RecentGlyphs.details
            onTriggered: root.detailsRequested()
        }
        MenuSeparator {}
        Entry {
            objectName: "menuDelete"
            text: root.texts["common.delete"]
            glyph: RecentGlyphs.deleteEntry
            tone: Theme.error
            onTriggered: root.deleteRequested()
        }
    }
}
