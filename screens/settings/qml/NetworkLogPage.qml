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
    property NetworkLogModel model: NetworkLogModel {}
    readonly property var texts: App.texts.texts

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 600
    height: parent ? parent.height : 800
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Theme.surface }

    Connections {
        target: root.model
        function onSnackRequested(text) { App.snacks.showMessage(text) }
        function onErrorSnackRequested(text) { App.snacks.showError(text) }
    }
    Component {
        id: resetQuestion
        ConfirmDialog {
            titleText: root.texts["settings.resetTitle"]
            message: root.texts["settings.resetWarning"] + "\n\n" + root.texts["settings.resetClosesApp"]
            onFinished: result => {
                if (result === true) root.model.reset()
                destroy(500)
            }
        }
    }

    component InfoBlock: ColumnLayout {
        id: block
        property string label
        property string value
        Layout.fillWidth: true
        Layout.topMargin: 20
        spacing: 2
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        Label {
            text: block.label
            textFormat: Text.PlainText
            font.family: Theme.bodyMedium.family
            font.pixelSize: Theme.bodyMedium.pixelSize
            font.weight: 700
            color: Theme.onSurface
        }
        TextEdit {
            Layout.fillWidth: true
            text: block.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurface
        }
    }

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
                Accessible.onPressAction: clicked()
            }
            TabButton {
                objectName: "infoTab"
                text: Icons.info
                font.family: Icons.fontFamily
                font.pixelSize: 24
                Accessible.name: root.texts["network.systemInfo"]
                Accessible.onPressAction: clicked()
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            ListView {
                id: logList
                objectName: "logList"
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
                delegate: TextEdit {
                    required property string prefix
                    required property string line
                    width: logList.width - 32
                    x: 16
                    textFormat: TextEdit.RichText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                    // The prefix is ours; the line is escaped so that it stays plain text.
                    text: "<b>" + prefix + "</b>" + line.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                }
                footer: Flow {
                    width: logList.width - 32
                    x: 16
                    topPadding: 20
                    bottomPadding: 10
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
                            onClicked: resetQuestion.createObject(root).open()
                        }
                    }
                }
            }
        }
    }
}
