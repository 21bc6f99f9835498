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
    titleText: DialogRules.isSingleName(names) ? App.texts.texts["browser.overwriteFileTitle"]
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
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "replaceButton"
            flat: true
            text: App.texts.texts["transfers.replace"]
            Accessible.name: text
            onClicked: root.answer(true)
        },
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "keepBothButton"
            flat: true
            text: App.texts.texts["transfers.keepBoth"]
            Accessible.name: text
            onClicked: root.answer(false)
        },
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "cancelButton"
            highlighted: true
            text: App.texts.texts["common.cancel"]
            Accessible.name: text
            onClicked: root.answer(undefined)
        }
    ]
}
