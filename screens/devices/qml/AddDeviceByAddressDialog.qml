pragma ComponentBehavior: Bound
import QtQuick
import Quorvane.Screens.Devices
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// A computer that discovery did not find, reached by the address the user types (the port
// may be left out). A device that answers is paired with after the usual confirmation; an
// address that does not answer shows the error line, which stays while the next try runs.
AppAlertDialog {
    id: root
    objectName: "addDeviceByAddressDialog"
    required property DevicesCore core
    property AddDeviceByAddressModel pageModel: AddDeviceByAddressModel { core: root.core }
    readonly property var texts: App.texts.texts

    title: texts["network.addDevice"]
    onOpened: field.forceActiveFocus()
    onFinished: pageModel.dismissed()

    Connections {
        target: root.pageModel
        function onCloseRequested() { root.answer(true) }
    }

    Label {
        Layout.fillWidth: true
        text: App.texts.format("network.portOptionalDefault", { port: String(root.pageModel.defaultPort) })
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }
    TextField {
        id: field
        objectName: "addressField"
        Layout.fillWidth: true
        Layout.topMargin: 10 - 12
        enabled: !root.pageModel.lookingUp
        placeholderText: root.texts["network.addressHint"]
        selectByMouse: true
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        Accessible.name: root.texts["network.addressHint"]
        // Disabled while a lookup runs, which takes the focus away: a failed one hands it back
        // so that the address can be corrected at once.
        onEnabledChanged: if (enabled && root.opened) forceActiveFocus()
        onAccepted: root.pageModel.submitAddress(text)
    }
    RowLayout {
        objectName: "lookupError"
        Layout.fillWidth: true
        Layout.topMargin: 10 - 12
        visible: root.pageModel.lookupFailed
        spacing: 8
        Accessible.role: Accessible.AlertMessage
        Accessible.name: errorText.text
        Text {
            text: Icons.error
            font.family: Icons.fontFamily
            font.pixelSize: 24
            color: Theme.error
        }
        Label {
            id: errorText
            Layout.fillWidth: true
            text: root.texts["network.failedToConnect"]
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.error
        }
    }

    actions: [
        AppButton {
            objectName: "cancelButton"
            text: root.texts["common.cancel"]
            onClicked: root.answer(undefined)
        },
        AppButton {
            objectName: "submitButton"
            kind: AppButton.Filled
            enabled: !root.pageModel.lookingUp
            text: root.texts["settings.submit"]
            onClicked: root.pageModel.submitAddress(field.text)
        }
    ]
}
