pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Devices
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The filter button of the devices list and its menu of device types. The menu stays open
// while types are ticked on and off; each change hands the whole hidden list on at once.
// `hiddenTypes` is the menu's own copy: types it does not offer pass through untouched.
IconButton {
    id: root
    property var hiddenTypes: []
    property bool canHost: false
    // The hidden list after a toggle.
    signal hiddenTypesChosen(var types)

    readonly property var offered: DeviceRules.offeredFilterTypes(canHost)
    readonly property real menuWidth: 240
    glyph: Icons.filter
    label: App.texts.texts["devices.filterDevices"]
    Accessible.role: Accessible.ButtonMenu
    onClicked: menu.opened ? menu.close() : menu.open()

    function isHidden(type) { return hiddenTypes.indexOf(type) >= 0 }
    function toggle(type) {
        hiddenTypes = DeviceRules.toggledHiddenTypes(hiddenTypes, type)
        hiddenTypesChosen(hiddenTypes)
    }

    Popup {
        id: menu
        objectName: "deviceTypeMenu"
        y: root.height
        x: root.mirrored ? 0 : root.width - width
        padding: 0
        topPadding: 8
        bottomPadding: 8
        focus: true
        // Modal for the keyboard and for screen readers too.
        readonly property ModalLayerWatch modality: ModalLayerWatch { popup: menu; focusFirst: false }
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onOpened: {
            const first = entries.itemAt(0)
            if (first) first.focusEntry()
        }
        Material.elevation: 3

        width: root.menuWidth
        contentItem: Column { // qmllint disable deferred-property-id
            spacing: 0
            Accessible.role: Accessible.PopupMenu
            Accessible.name: root.label
            Repeater {
                id: entries
                model: root.offered
                delegate: Column {
                    id: entry
                    required property var modelData
                    required property int index
                    readonly property bool shown: !root.isHidden(modelData)
                    width: root.menuWidth
                    // As keys move it: drawn with the focus ring.
                    function focusEntry() { button.forceActiveFocus(Qt.TabFocusReason) }
                    MenuSeparator {
                        // The divider before this device, offered only when it can host.
                        visible: entry.modelData === DeviceGlyphs.thisDeviceType
                        width: parent.width
                        height: visible ? 16 : 0
                    }
                    ItemDelegate {
                        id: button
                        objectName: "filterEntry" + entry.modelData
                        width: parent.width
                        focusPolicy: Qt.StrongFocus
                        text: DeviceRules.typeLabels[entry.modelData] ?? ""
                        background: MenuEntryBackground { entry: button }
                        Accessible.role: Accessible.CheckBox
                        Accessible.checkable: true
                        Accessible.checked: entry.shown
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        Accessible.onToggleAction: clicked()
                        onClicked: root.toggle(entry.modelData)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        Keys.onDownPressed: {
                            const next = entries.itemAt(entry.index + 1)
                            if (next) next.focusEntry()
                        }
                        Keys.onUpPressed: {
                            const previous = entries.itemAt(entry.index - 1)
                            if (previous) previous.focusEntry()
                        }
                        contentItem: Row {
                            spacing: 16
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.shown ? Icons.checkBox : Icons.checkBoxBlank
                                font.family: Icons.fontFamily
                                font.pixelSize: 24
                                color: entry.shown ? Theme.primary : Theme.onSurfaceVariant
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                width: button.availableWidth - 40
                                text: button.text
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.bodyLarge
                                color: Theme.onSurface
                            }
                        }
                    }
                }
            }
        }
    }
}
