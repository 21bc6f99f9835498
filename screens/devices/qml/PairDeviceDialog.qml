pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Devices
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// The devices nearby that have no trusted record yet; choosing one sends the pairing request
// at once (the choice is the confirmation). The last entry leads to adding a device by its
// address.
AppAlertDialog {
    id: root
    objectName: "pairDeviceDialog"
    required property DevicesCore core
    property PairDeviceDialogModel pageModel: PairDeviceDialogModel { core: root.core }
    readonly property var texts: App.texts.texts
    signal addByAddressRequested()

    title: texts["devices.pairTrustedDevices"]
    topMargin: parent && parent.height > 500 ? 80 : 24
    bottomMargin: topMargin
    onOpened: {
        root.pageModel.start()
        scanButton.forceActiveFocus()
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: root.texts["devices.nearbyDevices"]
            textFormat: Text.PlainText
            font: Theme.titleSmall
            color: Theme.onSurfaceVariant
        }
        ScanningIndicator {
            id: scanButton
            objectName: "pairScanButton"
            scanning: root.pageModel.scanning
            onClicked: root.pageModel.refresh()
        }
    }

    Label {
        objectName: "noUnpairedDevices"
        Layout.fillWidth: true
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        visible: root.pageModel.candidates.count === 0
        horizontalAlignment: Text.AlignHCenter
        text: root.texts["devices.noUnpairedDevices"]
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }

    Repeater {
        model: root.pageModel.candidates
        delegate: ItemDelegate {
            id: candidate
            required property string key
            required property string title
            required property int deviceType
            Layout.fillWidth: true
            objectName: "candidate_" + candidate.key
            focusPolicy: Qt.StrongFocus
            text: candidate.title
            Accessible.name: candidate.title
            Accessible.role: Accessible.Button
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: {
                const key = candidate.key
                const choose = root.pageModel.choose
                root.answer(undefined)
                choose(key)
            }
            contentItem: RowLayout {
                spacing: 16
                Text {
                    text: DeviceGlyphs.icon(candidate.deviceType)
                    font.family: Icons.fontFamily
                    font.pixelSize: 24
                    color: Theme.onSurfaceVariant
                }
                Label {
                    Layout.fillWidth: true
                    text: candidate.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                }
            }
        }
    }

    MenuSeparator { Layout.fillWidth: true }

    ItemDelegate {
        objectName: "addByAddressEntry"
        Layout.fillWidth: true
        focusPolicy: Qt.StrongFocus
        text: root.texts["network.lookUpIpAddress"]
        Accessible.name: text
        Accessible.role: Accessible.Button
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: {
            root.answer(undefined)
            root.addByAddressRequested()
        }
        contentItem: RowLayout {
            spacing: 16
            Text {
                text: Icons.addByAddress
                font.family: Icons.fontFamily
                font.pixelSize: 24
                color: Theme.onSurfaceVariant
            }
            Label {
                Layout.fillWidth: true
                text: root.texts["network.lookUpIpAddress"]
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.bodyLarge
                color: Theme.onSurface
            }
        }
    }

    actions: [
        AppButton {
            objectName: "closeButton"
            text: root.texts["common.close"]
            onClicked: root.answer(undefined)
        }
    ]
}
