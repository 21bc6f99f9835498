pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane.Screens.Common
import Quorvane.Shell
import Quorvane.Theme

// One line of text: the entered text without leading and trailing blanks, or undefined when
// cancelled or dismissed. With selectBaseName the name without its extension is selected.
AppAlertDialog {
    id: root
    property string initialText
    property string hint
    property bool digitsOnly: false
    property bool selectBaseName: false

    objectName: "nameInputDialog"
    onOpened: {
        field.forceActiveFocus()
        const range = DialogRules.initialSelection(field.text, selectBaseName)
        if (range.start === range.end) field.cursorPosition = range.end
        else field.select(range.start, range.end)
    }

    function submit() {
        if (!root.opened) return
        root.answer(DialogRules.submittedName(field.text))
    }

    TextField {
        id: field
        objectName: "nameField"
        Layout.fillWidth: true
        text: root.initialText
        placeholderText: root.hint
        selectByMouse: true
        inputMethodHints: root.digitsOnly ? Qt.ImhDigitsOnly : Qt.ImhNone
        validator: root.digitsOnly ? digits : null
        Accessible.name: root.hint !== "" ? root.hint : root.title
        onAccepted: root.submit()
        RegularExpressionValidator { id: digits; regularExpression: /[0-9]*/ }
    }
    actions: [
        AppButton {
            objectName: "cancelButton"
            text: App.texts.texts["common.cancel"]
            onClicked: root.answer(undefined)
        },
        AppButton {
            objectName: "submitButton"
            kind: AppButton.Filled
            text: App.texts.texts["common.confirm"]
            onClicked: root.submit()
        }
    ]
}
