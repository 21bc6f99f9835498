pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Devices
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The browse tab: the computers nearby merged with their trusted records, this computer, the
// hidden section behind its expander and the placeholder while nothing is listed or a scan
// runs. Pulling the list down at its top runs a forced scan. Opening a computer asks the
// owner to push its browser page (`browserRequested`).
Item {
    id: root
    objectName: "devicesListPage"
    required property DevicesCore core
    required property WelcomeGate welcome
    property DevicesPageModel pageModel: DevicesPageModel { core: root.core; welcome: root.welcome }
    readonly property var texts: App.texts.texts
    readonly property string guideUrl: "https://www.kavrel.com/quorvane/guide"
    readonly property real pullDistance: 40
    signal browserRequested(var device)

    Accessible.role: Accessible.Pane
    Accessible.name: texts["browser.browse"]

    Connections {
        target: root.pageModel
        function onErrorSnackRequested(text) { App.snacks.showError(text) }
        function onBrowserRequested(device) { root.browserRequested(device) }
        function onHiddenSectionExpanded() { expandScroll.restart() }
        function onChanged() { frameWatch.restart() }
    }
    // After the frame of a rebuild: the placeholder animates only between two non-empty lists.
    Timer { id: frameWatch; interval: 0; onTriggered: root.pageModel.frameDrawn() }
    Timer {
        id: expandScroll
        interval: 200
        onTriggered: scrollToEnd.restart()
    }
    NumberAnimation {
        id: scrollToEnd
        target: list
        property: "contentY"
        to: Math.max(0, list.contentHeight - list.height)
        duration: 700
        easing.type: Easing.OutCubic
    }

    Flickable {
        id: list
        objectName: "devicesList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        // Pulled down at the top edge and let go: a forced scan.
        onDragEnded: if (contentY < -root.pullDistance) root.pageModel.refresh()

        // Exists only while pulled or refreshing, like the scan button's spinner.
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(4, -list.contentY - height - 4)
            active: root.pageModel.refreshing || list.contentY < -8
            sourceComponent: BusyIndicator {
                objectName: "pullIndicator"
                width: 36
                height: 36
                running: true
                Material.accent: Theme.primary
            }
        }

        ColumnLayout {
            id: column
            x: (list.width - width) / 2
            y: 12
            width: Math.min(list.width, Theme.maxContentWidth)
            spacing: 0
            // Arrows move between the device cards.
            Keys.onUpPressed: event => event.accepted = ScreenReader.moveFocusWithin(column, false)
            Keys.onDownPressed: event => event.accepted = ScreenReader.moveFocusWithin(column, true)

            DevicesIntroCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 8
            }

            DevicesSectionHeader {
                Layout.fillWidth: true
                title: root.texts["devices.nearbyDevices"]
                scanning: root.pageModel.scanning
                hiddenTypes: root.pageModel.hiddenTypes
                canHost: root.pageModel.canHost
                onRefreshRequested: root.pageModel.refresh()
                onHiddenTypesChosen: types => root.pageModel.chooseHiddenTypes(types)
            }

            // The placeholder grows and shrinks from the top while fading, except when the
            // first rows arrive or the last ones go.
            Item {
                id: placeholderSlot
                Layout.fillWidth: true
                clip: true
                implicitHeight: root.pageModel.placeholderShown ? placeholder.implicitHeight : 0
                opacity: root.pageModel.placeholderShown ? 1 : 0
                Behavior on implicitHeight {
                    enabled: root.pageModel.placeholderAnimated
                    NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
                }
                Behavior on opacity {
                    enabled: root.pageModel.placeholderAnimated
                    NumberAnimation { duration: 350 }
                }
                DevicePlaceholderCard {
                    id: placeholder
                    objectName: "devicePlaceholder"
                    width: parent.width
                    scanning: root.pageModel.scanning
                    visible: parent.implicitHeight > 0
                }
            }

            Repeater {
                model: root.pageModel.visibleDevices
                delegate: DeviceCard {
                    id: visibleCard
                    required property string key
                    required title
                    required unpaired
                    required subtitles
                    required deviceType
                    required busy
                    Layout.fillWidth: true
                    objectName: "device_" + visibleCard.key
                    onTapped: root.pageModel.openDevice(visibleCard.key)
                }
            }

            ThisDeviceRow {
                objectName: "thisDeviceRow"
                Layout.fillWidth: true
                visible: root.pageModel.showThisRow
                thisDeviceType: root.pageModel.thisDeviceType
                deviceModel: root.pageModel.thisModel
                alias: root.pageModel.thisAlias
                busy: root.pageModel.thisDeviceBusy
                onTapped: root.pageModel.openThisDevice()
            }

            ShowHiddenDevicesToggle {
                Layout.fillWidth: true
                expanded: root.pageModel.showHidden
                onToggled: root.pageModel.toggleShowHidden()
            }

            Item { implicitHeight: 10 }

            ColumnLayout {
                id: hiddenSection
                objectName: "hiddenSection"
                Layout.fillWidth: true
                spacing: 0
                // A cross-fade of 500 ms: collapsing, the section keeps its rows while it
                // fades out, and takes no input meanwhile.
                visible: opacity > 0
                enabled: root.pageModel.showHidden
                opacity: root.pageModel.showHidden ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 500 } }

                Repeater {
                    model: hiddenSection.visible ? root.pageModel.hiddenDevices : null
                    delegate: DeviceCard {
                        id: hiddenCard
                        required property string key
                        required title
                        required unpaired
                        required subtitles
                        required deviceType
                        required busy
                        Layout.fillWidth: true
                        objectName: "hiddenDevice_" + hiddenCard.key
                        onTapped: root.pageModel.openDevice(hiddenCard.key)
                    }
                }
                ThisDeviceRow {
                    Layout.fillWidth: true
                    visible: root.pageModel.thisRowHidden
                    thisDeviceType: root.pageModel.thisDeviceType
                    deviceModel: root.pageModel.thisModel
                    alias: root.pageModel.thisAlias
                    busy: root.pageModel.thisDeviceBusy
                    onTapped: root.pageModel.openThisDevice()
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    horizontalAlignment: Text.AlignHCenter
                    text: root.texts["devices.hiddenDevicesHint"]
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                }
                Item { implicitHeight: 10 }
                AppButton {
                    objectName: "guideButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: root.texts["common.needHelp"]
                    onClicked: App.openUrl(root.guideUrl)
                }
            }
        }
    }
}
