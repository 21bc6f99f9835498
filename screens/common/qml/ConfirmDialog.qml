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
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "cancelButton"
            flat: true
            text: App.texts.texts["common.cancel"]
            Accessible.name: text
            onClicked: root.answer(false)
        },
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "confirmButton"
            highlighted: true
            text: App.texts.texts["common.confirm"]
            Accessible.name: text
            onClicked: root.answer(true)
        }
    ]
}
