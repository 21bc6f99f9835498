// Not a bound component: Qt 6.4 fails to make the list's header and rows of this page when
// they are bound to it, so the ids they use from here count as unqualified for qmllint.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Devices
import Quorvane.Screens.Pairing
import Quorvane.Shell
import Quorvane.Theme

// The devices tab: this computer's card with its rename, then the trusted devices in the
// user's order. Rows are dragged by their handle (Control with Up or Down from the keyboard),
// opened for editing by a tap, and removed after a confirmation.
Item {
    id: root
    objectName: "pairedDevicesPage"
    // The page's state and actions, handed in by whoever shows it.
    required property PairedDevicesController controller
    readonly property var texts: App.texts.texts
    readonly property bool wide: (Window.window ? Window.window.width : width) >= 700
    readonly property bool cardStyle: wide || width >= 500
    readonly property int outerSpace: cardStyle ? (wide ? 16 : 8) : 0
    readonly property var bounds: Theme.contentBounds(width)
    readonly property string thisAlias: App.thisDevice && App.thisDevice.alias ? App.thisDevice.alias : "-"

    function openEditor(record) {
        editDialog.createObject(root, { record: record, canHost: root.controller.canHost, visible: true })
    }
    function askRemoval(record) {
        removeQuestion.createObject(root, {
            title: App.texts.format("devices.removeDeviceQuestion", { name: PeerText.isolated(record.name) }),
            message: root.texts["devices.removeDeviceExplanation"],
            fingerprint: record.fingerprint
        }).open()
    }

    Component {
        id: editDialog
        TrustedDeviceEditDialog {
            onFinished: result => {
                if (result) root.controller.save(result)
                destroy(500)
            }
        }
    }
    Component {
        id: removeQuestion
        ConfirmDialog {
            property string fingerprint
            onFinished: result => {
                // A page gone meanwhile removes nothing: this handler goes with it.
                if (result === true) root.controller.remove(fingerprint)
                destroy(500)
            }
        }
    }
    Component {
        id: renameDialog
        NameInputDialog {
            title: root.texts["devices.deviceName"]
            onFinished: result => {
                if (result !== undefined) root.controller.rename(result)
                destroy(500)
            }
        }
    }

    ReorderableCardList {
        id: list
        objectName: "trustedDeviceList"
        width: root.bounds.contentWidth
        x: root.bounds.leftMargin
        height: root.height
        topMargin: root.outerSpace
        bottomMargin: root.outerSpace
        items: root.controller.devices
        Accessible.role: Accessible.List
        Accessible.name: root.texts["devices.devicesLabel"]
        // Arrows move between the rows; the drag handle's own keys reorder them.
        Keys.onUpPressed: event => event.accepted = ScreenReader.moveFocusWithin(list, false)
        Keys.onDownPressed: event => event.accepted = ScreenReader.moveFocusWithin(list, true)
        onMoveRequested: (from, to) => root.controller.reorder(from, to)

        header: ColumnLayout {
            width: list.width
            spacing: 0
            ThisDeviceCard {
                Layout.fillWidth: true
                Layout.margins: 16
                alias: root.thisAlias
                onRenameRequested: renameDialog.createObject(root, { initialText: root.controller.deviceName, visible: true })
            }
            Label {
                objectName: "noPairedDevices"
                visible: root.controller.devices.count === 0
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(120, root.height - y - 32)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: root.texts["devices.noPairedDevices"]
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyLarge
                color: Theme.onSurfaceVariant
            }
        }

        rowDelegate: Component {
            ItemDelegate {
                id: row
                required property var reorderRow
                readonly property var record: reorderRow.rowModel.record
                readonly property string shownName: PeerText.clean(record.name)

                objectName: "trustedDevice_" + record.fingerprint
                height: 72
                focusPolicy: Qt.StrongFocus
                leftPadding: 16
                rightPadding: 4
                Accessible.role: Accessible.ListItem
                Accessible.name: row.shownName
                Accessible.onPressAction: clicked()
                onClicked: root.openEditor(record)
                Keys.onReturnPressed: clicked()
                Keys.onDeletePressed: root.askRemoval(record)
                background: Rectangle {
                    radius: root.cardStyle ? 16 : 0
                    color: row.reorderRow.lifted ? Theme.surface
                         : row.down ? Theme.withAlpha(Theme.onSurface, 0.12)
                         : row.hovered || row.visualFocus ? Theme.withAlpha(Theme.onSurface, 0.06) : "transparent"
                    border.width: row.visualFocus ? 2 : 0
                    border.color: Theme.primary
                    layer.enabled: row.reorderRow.lifted
                }
                contentItem: RowLayout {
                    spacing: 12
                    Text {
                        text: DeviceGlyphs.icon(row.record.deviceType)
                        font.family: Icons.fontFamily
                        font.pixelSize: 40
                        color: Theme.onSurface
                        Accessible.ignored: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.shownName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Theme.titleMedium
                        color: Theme.onSurface
                    }
                    IconButton {
                        objectName: "removeDeviceButton"
                        glyph: Icons.deleteItem
                        color: Theme.error
                        label: root.texts["devices.removeDevice"]
                        onClicked: root.askRemoval(row.record)
                    }
                    ReorderDragHandle { row: row.reorderRow }
                }
            }
        }
    }
}
