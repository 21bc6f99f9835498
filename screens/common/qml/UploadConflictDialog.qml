pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// Whether conflicting uploads replace what is there: true (replace), false (keep both),
// undefined (cancel). Not dismissed by a tap outside.
AppAlertDialog {
    id: root
    property string names

    objectName: "uploadConflictDialog"
    dismissible: false
    inset: 16
    title: DialogRules.isSingleName(names) ? App.texts.texts["browser.overwriteFileTitle"]
                                               : App.texts.texts["browser.overwriteFilesTitle"]
    Label {
        Layout.fillWidth: true
        text: root.names
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }
    actions: [
        AppButton {
            objectName: "replaceButton"
            text: App.texts.texts["transfers.replace"]
            onClicked: root.answer(true)
        },
        AppButton {
            objectName: "keepBothButton"
            text: App.texts.texts["transfers.keepBoth"]
            onClicked: root.answer(false)
        },
        AppButton {
            objectName: "cancelButton"
            kind: AppButton.Filled
            text: App.texts.texts["common.cancel"]
            onClicked: root.answer(undefined)
        }
    ]
}
