pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Shell
import Quorvane.Theme

// A yes/no question: true (confirm), false (cancel), undefined (dismissed).
AppAlertDialog {
    id: root
    property string message

    objectName: "confirmDialog"
    Label {
        Layout.fillWidth: true
        visible: root.message !== ""
        text: root.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }
    actions: [
        AppButton {
            objectName: "cancelButton"
            text: App.texts.texts["common.cancel"]
            onClicked: root.answer(false)
        },
        AppButton {
            objectName: "confirmButton"
            kind: AppButton.Filled
            text: App.texts.texts["common.confirm"]
            onClicked: root.answer(true)
        }
    ]
}
