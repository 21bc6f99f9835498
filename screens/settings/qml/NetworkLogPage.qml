pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Screens.Settings
import Quorvane.Shell
import Quorvane.Theme

// The diagnostics page over the whole window: the network event log with copy and clear,
// and the information a support request needs with copy and reset.
Popup {
    id: root
    objectName: "networkLogPage"
    required property SettingsCore core
    property NetworkLogModel model: NetworkLogModel { core: root.core }
    readonly property var texts: App.texts.texts
    // Reset asks first; the page that opened this one asks (then calls model.reset()).
    signal resetRequested()

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 600
    height: parent ? parent.height : 800
    modal: true
    focus: true
    // Modal for the keyboard and for screen readers too.
    readonly property ModalLayerWatch modality: ModalLayerWatch { popup: root }
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Theme.surface }

    Connections {
        target: root.model
        function onSnackRequested(text) { App.snacks.showMessage(text) }
        function onErrorSnackRequested(text) { App.snacks.showError(text) }
    }
    // The ids below make the content immediate rather than deferred, which it is meant to be.
    // qmllint disable deferred-property-id
    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 4
            IconButton {
                objectName: "backButton"
                glyph: Icons.back
                mirrorInRightToLeft: true
                label: root.texts["common.back"]
                onClicked: root.close()
            }
            Label {
                Layout.fillWidth: true
                text: root.texts["network.logAndInfoTitle"]
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.titleLarge
                color: Theme.onSurface
                Accessible.role: Accessible.Heading
            }
        }
        TabBar {
            id: tabs
            Layout.fillWidth: true
            TabButton {
                objectName: "logTab"
                text: Icons.log
                font.family: Icons.fontFamily
                font.pixelSize: 24
                Accessible.name: root.texts["network.logAndInfo"]
                Accessible.onPressAction: tabs.setCurrentIndex(0)
            }
            TabButton {
                objectName: "infoTab"
                text: Icons.info
                font.family: Icons.fontFamily
                font.pixelSize: 24
                Accessible.name: root.texts["network.systemInfo"]
                Accessible.onPressAction: tabs.setCurrentIndex(1)
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            ColumnLayout {
                spacing: 0
                ListView {
                    id: logList
                    objectName: "logList"
                    Accessible.role: Accessible.List
                    Accessible.name: root.texts["network.logAndInfo"]
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    reuseItems: true
                    model: root.model
                    topMargin: 20
                    header: Label {
                        objectName: "logEmpty"
                        width: logList.width
                        visible: root.model.empty
                        height: visible ? implicitHeight + 40 : 0
                        topPadding: 20
                        horizontalAlignment: Text.AlignHCenter
                        text: root.texts["network.logEmpty"]
                        textFormat: Text.PlainText
                        color: Theme.onSurfaceVariant
                    }
                    delegate: LogLine {
                        width: logList.width - 32
                        x: 16
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 20
                    Layout.bottomMargin: 10
                    spacing: 10
                    Button {
                        objectName: "copyLogButton"
                        text: root.texts["network.copyLog"]
                        enabled: !root.model.empty
                        Accessible.name: text
                        Accessible.onPressAction: if (enabled) clicked()
                        onClicked: root.model.copyLog()
                    }
                    Button {
                        objectName: "clearLogButton"
                        text: root.texts["network.clearLog"]
                        enabled: !root.model.empty
                        Accessible.name: text
                        Accessible.onPressAction: if (enabled) clicked()
                        onClicked: root.model.clearLog()
                    }
                }
            }

            Flickable {
                clip: true
                contentHeight: info.implicitHeight + 32
                boundsBehavior: Flickable.StopAtBounds
                ColumnLayout {
                    id: info
                    x: 16
                    width: Math.min(parent.width - 32, 540)
                    spacing: 0
                    InfoBlock { label: root.texts["devices.deviceName"]; value: root.model.deviceName }
                    InfoBlock { label: root.texts["network.ip"]; value: root.model.ipText }
                    InfoBlock { label: root.texts["network.port"]; value: root.model.portText }
                    InfoBlock { label: root.texts["network.os"]; value: root.model.systemText }
                    InfoBlock { label: root.texts["network.commandLine"]; value: root.model.commandLine }
                    InfoBlock { label: root.texts["network.deviceInformation"]; value: root.model.deviceInfo }
                    InfoBlock { label: root.texts["common.displays"]; value: root.model.displays }
                    InfoBlock { label: root.texts["settings.title"]; value: root.model.settingsText }
                    Flow {
                        Layout.fillWidth: true
                        Layout.topMargin: 20
                        Layout.bottomMargin: 10
                        spacing: 10
                        Button {
                            objectName: "copyReportButton"
                            text: root.texts["network.copyReport"]
                            Accessible.name: text
                            Accessible.onPressAction: if (enabled) clicked()
                            onClicked: root.model.copyReport()
                        }
                        Button {
                            objectName: "resetButton"
                            text: root.texts["common.reset"]
                            Accessible.name: text
                            Accessible.onPressAction: if (enabled) clicked()
                            onClicked: root.resetRequested()
                        }
                    }
                }
            }
        }
    }
}
